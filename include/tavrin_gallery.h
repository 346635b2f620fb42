/* tavrin gallery: 1:N identification and 1:1 verification over a gallery of enrolled
 * fingerprints, kept in one SQLite database file.
 *
 * A gallery holds subjects. A subject is named by an application-chosen id (a UTF-8 text of 1
 * to 255 bytes) and holds, for each finger position (0 = unknown, 1..10 as in the standard
 * minutiae records), up to MaxImpressions impressions. Each impression keeps its
 * FeatureTemplate, an ISO/IEC 19794-2 record of it for exchange, its image quality, an
 * optional source text and its enrolment time.
 *
 * Opening a gallery reads it once into memory and prepares every template for matching;
 * identification then compares the probe with the prepared templates on a pool of threads.
 *
 * Threads: any number of threads may identify, verify, count and list at the same time on one
 * open gallery; enrolment, removal and settings changes are serialised and wait for running
 * identifications to finish (and these for them). A gallery must not be used after
 * TavrinGallery_Close.
 *
 * Every call returns a result code (TAVRIN_GALLERY_OK = 0 on success); outputs are written
 * only on success unless a call says otherwise. TavrinGallery_ResultName and
 * TavrinGallery_ResultMessage describe a code. Lists the library returns are released with
 * their own free call. No call keeps a pointer it was given beyond its return.
 *
 * Scores are those of the library's comparison of two templates (0..9999). A pair is compared
 * as the library's typed comparison at a security level does: probe first; when that finds no
 * anchor or a score not above the level's threshold, again with the roles swapped, and the
 * second result counts. Security levels 1..9 and their thresholds are those of the scanner
 * interface (466, 685, 934, 1215, 1467, 1836, 2043, 2626, 3109): a score passes level L when
 * it is strictly above L's threshold.
 */
#ifndef TAVRIN_GALLERY_H
#define TAVRIN_GALLERY_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(TAVRIN_GALLERY_BUILDING)
#define TAVRIN_GALLERY_API __declspec(dllexport)
#else
#define TAVRIN_GALLERY_API __declspec(dllimport)
#endif
#else
#define TAVRIN_GALLERY_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes -------------------------------------------------------------------------- */

#define TAVRIN_GALLERY_OK 0
#define TAVRIN_GALLERY_ERR_ARGUMENT 1        /* a null pointer or an argument out of its range */
#define TAVRIN_GALLERY_ERR_MEMORY 2          /* out of memory */
#define TAVRIN_GALLERY_ERR_IO 3              /* the database file cannot be opened, read or written */
#define TAVRIN_GALLERY_ERR_NOT_GALLERY 4     /* the file is not a gallery, or one of a newer schema */
#define TAVRIN_GALLERY_ERR_TEMPLATE 5        /* the template cannot be read in the type given */
#define TAVRIN_GALLERY_ERR_NO_FINGER 6       /* blank image, or too few minutiae to compare */
#define TAVRIN_GALLERY_ERR_LOW_QUALITY 7     /* image quality below the gallery's threshold */
#define TAVRIN_GALLERY_ERR_OTHER_FINGER 8    /* does not match the impressions the finger holds */
#define TAVRIN_GALLERY_ERR_FINGER_FULL 9     /* the finger already holds MaxImpressions impressions */
#define TAVRIN_GALLERY_ERR_NOT_FOUND 10      /* no such subject, finger or impression */
#define TAVRIN_GALLERY_ERR_READ_ONLY 11      /* the gallery was opened read-only */
#define TAVRIN_GALLERY_ERR_INTERNAL 12       /* an unexpected failure inside the library */

/* Symbolic name of a code ("TAVRIN_GALLERY_ERR_LOW_QUALITY"), or "unknown result". */
TAVRIN_GALLERY_API const char *TavrinGallery_ResultName(int32_t result);
/* One-line English message of a code ("image quality is below the gallery's threshold"). */
TAVRIN_GALLERY_API const char *TavrinGallery_ResultMessage(int32_t result);

/* ---- Opening and settings ------------------------------------------------------------------ */

typedef struct TavrinGallery TavrinGallery; /* an open gallery (opaque) */

#define TAVRIN_GALLERY_OPEN_CREATE 1u   /* create the file (with default settings) when it is absent */
#define TAVRIN_GALLERY_OPEN_READONLY 2u /* never write; enrolment and removal answer ERR_READ_ONLY */

/* Settings stored in the gallery itself. */
typedef struct TavrinGallerySettings {
    int32_t MaxImpressions;   /* impressions per subject and finger, 1..100; default 3 */
    int32_t QualityThreshold; /* enrolment check: least image quality 0..99; default 40 */
    int32_t CheckLevel;       /* enrolment check: security level 1..9 at which a new impression
                                 must match one the finger holds; default 5 */
} TavrinGallerySettings;

/* Opens the gallery at path (a UTF-8 file name) into *gallery. flags: TAVRIN_GALLERY_OPEN_*
 * (CREATE and READONLY together are refused with ERR_ARGUMENT).
 * ERR_IO when the file is absent (without OPEN_CREATE) or unreadable; ERR_NOT_GALLERY when it
 * is not a gallery database or has a newer schema. */
TAVRIN_GALLERY_API int32_t TavrinGallery_Open(const char *path, uint32_t flags, TavrinGallery **gallery);

/* Closes the gallery and frees everything it holds; a null gallery is ignored. */
TAVRIN_GALLERY_API void TavrinGallery_Close(TavrinGallery *gallery);

TAVRIN_GALLERY_API int32_t TavrinGallery_GetSettings(TavrinGallery *gallery, TavrinGallerySettings *settings);
/* Stores new settings (every field checked). Lowering MaxImpressions keeps the impressions
 * already enrolled; it only refuses further ones. */
TAVRIN_GALLERY_API int32_t TavrinGallery_SetSettings(TavrinGallery *gallery, const TavrinGallerySettings *settings);

/* ---- Samples -------------------------------------------------------------------------------- */

#define TAVRIN_GALLERY_SAMPLE_IMAGE 0u    /* an 8-bit grey image, 500 dpi, dark ridges */
#define TAVRIN_GALLERY_SAMPLE_TEMPLATE 1u /* a template of TemplateType */

/* Template types, as in the scanner interface. */
#define TAVRIN_GALLERY_TEMPLATE_ANSI 0u       /* ANSI INCITS 378-2004 record */
#define TAVRIN_GALLERY_TEMPLATE_ISO 1u        /* ISO/IEC 19794-2:2005 record */
#define TAVRIN_GALLERY_TEMPLATE_FEATURE400 2u /* the library's own FeatureTemplate */
#define TAVRIN_GALLERY_TEMPLATE_FEATURE600 3u /* the same (any of its layouts is accepted) */

/* A fingerprint given to enrolment, identification or verification. */
typedef struct TavrinGallerySample {
    uint32_t Kind;         /* TAVRIN_GALLERY_SAMPLE_IMAGE or _TEMPLATE */
    const uint8_t *Data;   /* image: Width x Height pixels, rows top to bottom; template: its bytes */
    uint32_t Size;         /* bytes at Data (an image needs Width x Height) */
    uint32_t Width;        /* image only: 1..32767 */
    uint32_t Height;       /* image only: 1..32767 */
    uint32_t TemplateType; /* template only: TAVRIN_GALLERY_TEMPLATE_* */
    int32_t Quality;       /* template only: its image quality 0..99, or -1 when unknown (a
                              standard record's own finger quality byte is then used) */
} TavrinGallerySample;

/* ---- Enrolment ------------------------------------------------------------------------------ */

#define TAVRIN_GALLERY_ENROLL_CHECK 1u         /* apply the enrolment checks (see below) */
#define TAVRIN_GALLERY_ENROLL_REPLACE_WORST 2u /* a full finger gives up its lowest-quality
                                                  impression (the oldest of equal ones) */

typedef struct TavrinGalleryEnrollParams {
    const char *SubjectId; /* 1..255 bytes of UTF-8 */
    int32_t FingerPosition; /* 0..10 */
    uint32_t Flags;         /* TAVRIN_GALLERY_ENROLL_* */
    const char *Source;     /* optional text kept with the impression (a file name), or null */
} TavrinGalleryEnrollParams;

typedef struct TavrinGalleryEnrollResult {
    int32_t Impression;  /* impression number 1..MaxImpressions within the finger */
    int32_t Quality;     /* the quality stored (-1 unknown) */
    int32_t Replaced;    /* the impression number given up, or 0 */
    int32_t CheckScore;  /* with the checks, the best score against the finger's impressions
                            (also when refused as ERR_OTHER_FINGER); else 0 */
    int32_t MinutiaCount;
} TavrinGalleryEnrollResult;

/* Adds an impression to a subject's finger (creating the subject when new). An image is
 * extracted and rated here. Refusals, in the order they are tested: ERR_NO_FINGER (nothing
 * extracted, or fewer than 8 minutiae), and with ENROLL_CHECK: ERR_LOW_QUALITY (quality below
 * QualityThreshold; an unknown quality counts as 0), ERR_OTHER_FINGER (the finger holds
 * impressions and none matches at CheckLevel); then ERR_FINGER_FULL unless REPLACE_WORST.
 * A refused enrolment writes nothing. The write is one transaction: a killed process leaves
 * the impression either wholly enrolled or absent. result may be null; on the refusals
 * ERR_LOW_QUALITY, ERR_OTHER_FINGER and ERR_FINGER_FULL it is filled too (Impression 0). */
TAVRIN_GALLERY_API int32_t TavrinGallery_Enroll(TavrinGallery *gallery, const TavrinGalleryEnrollParams *params,
                                                const TavrinGallerySample *sample, TavrinGalleryEnrollResult *result);

/* Removes one impression (finger >= 0, impression >= 1), one finger (finger >= 0, impression 0)
 * or the whole subject (finger -1, impression 0); a subject left without impressions is
 * removed. *removed (may be null) receives the number of impressions removed. ERR_NOT_FOUND
 * when nothing matched. */
TAVRIN_GALLERY_API int32_t TavrinGallery_Remove(TavrinGallery *gallery, const char *subjectId, int32_t finger,
                                                int32_t impression, int32_t *removed);

typedef struct TavrinGalleryCounts {
    int64_t Subjects;
    int64_t Fingers;      /* distinct (subject, finger position) */
    int64_t Impressions;
} TavrinGalleryCounts;

TAVRIN_GALLERY_API int32_t TavrinGallery_Count(TavrinGallery *gallery, TavrinGalleryCounts *counts);

/* ---- Listing -------------------------------------------------------------------------------- */

typedef struct TavrinGalleryImpression {
    const char *SubjectId;   /* owned by the list */
    int32_t FingerPosition;
    int32_t Impression;
    int32_t Quality;         /* -1 unknown */
    int32_t MinutiaCount;
    int64_t EnrolledAt;      /* seconds since 1970-01-01 UTC */
    int64_t Order;           /* enrolment order of the impression (increasing, never reused) */
    const char *Source;      /* owned by the list; "" when none */
} TavrinGalleryImpression;

typedef struct TavrinGalleryImpressionList {
    uint32_t Count;
    TavrinGalleryImpression *Items; /* by subject enrolment order, finger, impression */
} TavrinGalleryImpressionList;

/* Every impression (subjectId null) or those of one subject (ERR_NOT_FOUND when absent). */
TAVRIN_GALLERY_API int32_t TavrinGallery_List(TavrinGallery *gallery, const char *subjectId,
                                              TavrinGalleryImpressionList **list);
TAVRIN_GALLERY_API void TavrinGallery_FreeImpressionList(TavrinGalleryImpressionList *list);

/* The stored templates of one impression, copied into caller buffers: the FeatureTemplate
 * (featureCapacity bytes at feature) and the ISO/IEC 19794-2 record (recordCapacity bytes at
 * record). Either buffer may be null; *featureSize and *recordSize (either may be null)
 * receive the full lengths, so a call with null buffers asks for the sizes. ERR_ARGUMENT when
 * a given buffer is too small (sizes still written). */
TAVRIN_GALLERY_API int32_t TavrinGallery_GetTemplate(TavrinGallery *gallery, const char *subjectId, int32_t finger,
                                                     int32_t impression, uint8_t *feature, uint32_t featureCapacity,
                                                     uint32_t *featureSize, uint8_t *record, uint32_t recordCapacity,
                                                     uint32_t *recordSize);

/* ---- Identification ------------------------------------------------------------------------- */

typedef struct TavrinGalleryIdentifyParams {
    int32_t FingerPosition;    /* the probe's finger 1..10: only impressions of that position
                                  (and of unknown position 0) are compared; 0 = unknown, every
                                  impression is compared */
    int32_t MaxCandidates;     /* K, 1..100000: the list holds the best K subjects */
    int32_t Threads;           /* 0 = every core; else 1..1024 */
    int32_t Level;             /* security level 1..9 of the role swap rule; 0 = 5 */
    int32_t PrefilterPercent;  /* 0 = compare all; 1..99 = compare only this share of the
                                  impressions, those nearest the probe by CC-vector distance
                                  (impressions without a vector are always compared) */
} TavrinGalleryIdentifyParams;

typedef struct TavrinGalleryCandidate {
    const char *SubjectId;   /* owned by the list */
    int32_t Score;           /* the subject's best score over the compared impressions */
    int32_t PairCount;       /* pair count of that comparison */
    int32_t Level;           /* highest security level 1..9 the score passes, 0 none */
    int32_t FingerPosition;  /* the impression that gave the score */
    int32_t Impression;
} TavrinGalleryCandidate;

typedef struct TavrinGalleryCandidateList {
    uint32_t Count;
    TavrinGalleryCandidate *Items; /* best first */
    int64_t Compared;              /* comparisons made (after the prefilter) */
} TavrinGalleryCandidateList;

/* Compares the probe with the gallery and lists the best subjects, ordered by score, then pair
 * count (both descending), then subject enrolment order: the same gallery and probe give the
 * same list on any thread count. Every compared subject is a candidate (scores of 0 too).
 * params may be null (defaults: finger 0, K 10, all cores, level 5, no prefilter).
 * ERR_NO_FINGER when the probe yields no comparable template. */
TAVRIN_GALLERY_API int32_t TavrinGallery_Identify(TavrinGallery *gallery, const TavrinGalleryIdentifyParams *params,
                                                  const TavrinGallerySample *probe,
                                                  TavrinGalleryCandidateList **candidates);
TAVRIN_GALLERY_API void TavrinGallery_FreeCandidateList(TavrinGalleryCandidateList *candidates);

/* ---- Verification --------------------------------------------------------------------------- */

typedef struct TavrinGalleryVerifyResult {
    int32_t Matched;         /* 1 when the best impression's score passes the level */
    int32_t Score;           /* best score over the impressions compared */
    int32_t PairCount;
    int32_t FingerPosition;  /* the impression that decided */
    int32_t Impression;
    int32_t Compared;        /* impressions compared */
} TavrinGalleryVerifyResult;

/* Compares the probe with one subject's impressions of finger (1..10, and those of unknown
 * position 0), or all its impressions (finger 0), at a security level 1..9 (with its role swap
 * rule); the best impression decides (of equal ones the first enrolled). ERR_NOT_FOUND when the subject holds no such impression. A non-match is TAVRIN_GALLERY_OK
 * with Matched 0. */
TAVRIN_GALLERY_API int32_t TavrinGallery_Verify(TavrinGallery *gallery, const char *subjectId, int32_t finger,
                                                int32_t level, const TavrinGallerySample *probe,
                                                TavrinGalleryVerifyResult *result);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIN_GALLERY_H */
