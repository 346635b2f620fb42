/*
 * tavrin.h - public C interface of the Tavrin fingerprint library.
 *
 * Three families of functions:
 *   Tavrin_*  scanner level: context handle first, unsigned 32-bit result codes
 *   FPD_*     feature extractor and template utilities, signed 32-bit results
 *   FCD_*     matcher, signed 32-bit results
 *
 * Images are 8-bit grey, one byte per pixel, rows top to bottom with no gap,
 * 0 black, 255 white; scanner images are 500 dpi.
 *
 * Buffers the library allocates for the application (captured pixels,
 * template sets, segmented fingers) are released only with Tavrin_FreeImage,
 * Tavrin_FreeTemplates and Tavrin_FreeSegImage.
 */
#ifndef TAVRIN_H
#define TAVRIN_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(TAVRIN_BUILDING_LIBRARY)
     /* tavrin.dll exports exactly the names of its module-definition file (tavrin.def). */
#    define TAVRIN_API
#  else
#    define TAVRIN_API __declspec(dllimport)
#  endif
#else
#  if defined(TAVRIN_BUILDING_LIBRARY)
#    define TAVRIN_API __attribute__((visibility("default")))
#  else
#    define TAVRIN_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void *TAVRIN_HANDLE;
typedef void *TAVRIN_WINDOW;

/* ---- Result codes of the Tavrin_* functions ------------------------------------------- */
#define TAVRIN_OK                        0u
#define TAVRIN_ERR_NULL_HANDLE           1u   /* the context handle is null */
#define TAVRIN_ERR_BAD_ARGUMENT          2u   /* null pointer or argument out of range */
#define TAVRIN_ERR_NO_MEMORY             3u   /* an allocation failed */
#define TAVRIN_ERR_STRUCT_TYPE           6u   /* structType / StructType is not 0 */
#define TAVRIN_ERR_TIMEOUT_RANGE         7u   /* DefaultTimeout outside 1000..65535 */
#define TAVRIN_ERR_QUALITY_RANGE         8u   /* DefaultQuality or DefaultRollTrigger above 100 */
#define TAVRIN_ERR_CONTROL_FAILED        9u   /* the driver's control call failed (not 55) */
#define TAVRIN_ERR_TEMPLATE_TYPE         10u  /* template type outside 0..3 */
#define TAVRIN_ERR_CAPTURE_ARGUMENT      11u  /* no capture callback, or mode outside 0..2 */
#define TAVRIN_ERR_ROLL_OPTION           12u  /* RollOption above 1 */
#define TAVRIN_ERR_PRECHECK_LEVEL        13u  /* PrecheckLevel above 100 */
#define TAVRIN_ERR_NO_DEVICE             256u /* no device, or its driver failed to load/create/open it */
#define TAVRIN_ERR_ALREADY_OPEN          257u /* a device is already open */
#define TAVRIN_ERR_DEVICE_TYPE           258u /* device type is not 1, 2 or 3 */
#define TAVRIN_ERR_DEVICE_ID             259u /* device ID 0 or not the open device */
#define TAVRIN_ERR_OPEN_CHECK            260u /* the driver's open check answered 2 */
#define TAVRIN_ERR_NOT_OPEN              261u /* no device is open */
#define TAVRIN_ERR_DEVICE_INFO           262u /* the driver failed to report its device information */
#define TAVRIN_ERR_PRIMARY_LEVEL         263u /* SetDeviceInfo on type 3, or PrimaryLevel above 100 */
#define TAVRIN_ERR_SECONDARY_LEVEL       264u /* SetDeviceInfo: SecondaryLevel above 100 */
#define TAVRIN_ERR_NO_CONTROL_CALLS      265u /* the device does not support control calls */
#define TAVRIN_ERR_NO_FINGER_DETECT      266u /* the device does not support finger detection */
#define TAVRIN_ERR_CALLBACK_REFUSED      267u /* the driver refused the frame callback */
#define TAVRIN_ERR_CAPTURE_CANCELLED     268u /* capture: the driver answered 54 */
#define TAVRIN_ERR_CAPTURE_DEVICE        269u /* capture: the driver answered 2, 3 or 53 */
#define TAVRIN_ERR_CAPTURE_FAILED        270u /* capture failed otherwise / cannot roll / no image */
#define TAVRIN_ERR_FINGER_PRESENT        271u /* a finger was on the sensor when capture started */
#define TAVRIN_ERR_PRECAPTURE            272u /* the driver's pre-capture step failed */
#define TAVRIN_ERR_ROLL_FAILED           273u /* roll capture: the driver answered 64 */
#define TAVRIN_ERR_ADJUST_UNSUPPORTED    274u /* AdjustDevice on a device of type 3 */
#define TAVRIN_ERR_EXTRACTION            512u /* feature extraction failed */
#define TAVRIN_ERR_NO_MATCH              513u /* templates do not match at the level */
#define TAVRIN_ERR_NO_FINGER             514u /* two-finger image: no finger found */
#define TAVRIN_ERR_TOO_MANY_FINGERS      515u /* two-finger image: more than two finger regions */

/* ---- Template types -------------------------------------------------------------------- */
#define TAVRIN_TEMPLATE_ANSI      0   /* ANSI INCITS 378-2004 finger minutiae record */
#define TAVRIN_TEMPLATE_ISO       1   /* ISO/IEC 19794-2:2005 finger minutiae record */
#define TAVRIN_TEMPLATE_FEATURE400 2  /* FeatureTemplate, 400-byte layout */
#define TAVRIN_TEMPLATE_FEATURE600 3  /* FeatureTemplate, 600-byte layout */

/* ---- Image kinds ----------------------------------------------------------------------- */
#define TAVRIN_IMAGE_ROLLED      0u
#define TAVRIN_IMAGE_FLAT        1u
#define TAVRIN_IMAGE_TWO_FINGER  2u

/* ---- Records --------------------------------------------------------------------------- */
typedef struct InitInfo {
    uint32_t Reserved;
    uint32_t DefaultTimeout;      /* ms, 1000..65535, default 10000 */
    uint32_t DefaultQuality;      /* 0..100, default 40 */
    uint32_t DefaultRollTrigger;  /* 0..100, default 30 */
    uint32_t RollOption;          /* 0 or 1, default 0 */
    uint32_t PrecheckLevel;       /* 0..100, default 20 */
} InitInfo;

typedef struct VersionInfo {
    uint32_t Major;
    uint32_t Minor;
} VersionInfo;

typedef struct ScanImage {
    uint32_t Width;
    uint32_t Height;
    uint32_t Kind;                /* 0 rolled, 1 flat single finger, 2 flat two fingers */
    uint8_t *Pixels;              /* Width * Height bytes */
} ScanImage;

typedef struct TemplateEntry {
    uint32_t FingerPosition;
    uint32_t Size;
    uint8_t *Data;
} TemplateEntry;

typedef struct TemplateSet {
    uint32_t TemplateType;
    uint8_t Count;
    TemplateEntry *Entries;
} TemplateSet;

typedef struct ProcessParams {
    int32_t TemplateType;
    uint32_t FingerPosition[2];
} ProcessParams;

typedef struct SegmentedFinger {
    int32_t Placement[8];         /* corners (x, y): top left, top right, bottom left, bottom right */
    uint32_t Width;
    uint32_t Height;
    uint8_t *Pixels;
} SegmentedFinger;

typedef struct SegmentedImage {
    uint8_t Count;                /* 1 or 2 */
    SegmentedFinger *Fingers;     /* always two entries */
} SegmentedImage;

typedef struct QualityInfo {
    uint8_t StructType;
    uint8_t Count;
    uint8_t Quality[10];
} QualityInfo;

typedef struct DeviceInfo {
    uint32_t StructType;
    uint32_t FlatWidth;
    uint32_t FlatHeight;
    uint32_t RollWidth;
    uint32_t RollHeight;
    uint32_t ExtendedDevice;
    uint32_t RollCapable;
    uint32_t PrimaryLevel;
    uint32_t SecondaryLevel;
    uint32_t AuxiliarySetting;
} DeviceInfo;

typedef struct DeviceListEntry {
    uint16_t Type;
    uint16_t Index;
    char Model[64];
    char Description[256];
    char DriverModule[64];
    char SystemDriver[64];
    uint32_t ExtendedDevice;
    uint32_t RollCapable;
    uint32_t PrimaryLevel;
    uint32_t SecondaryLevel;
    uint32_t AuxiliarySetting;
} DeviceListEntry;

typedef struct CaptureFrame {
    uint32_t Status;
    uint32_t Score;
    uint8_t *Image;
} CaptureFrame;

typedef int32_t (*CaptureCallback)(CaptureFrame *frame, void *userData);
typedef int32_t (*AdjustCallback)(uint32_t *level, uint8_t *frame, void *userData);

typedef struct CaptureParams {
    TAVRIN_WINDOW Window;
    uint32_t Timeout;             /* 0xFFFFFFFF: DefaultTimeout */
    uint32_t Quality;             /* 0xFFFFFFFF: DefaultQuality */
    uint32_t RollTrigger;         /* 0xFFFFFFFF: DefaultRollTrigger */
    int32_t Mode;                 /* 0 roll, 1 flat, 2 two fingers flat */
    CaptureCallback Callback;
    void *UserData;
} CaptureParams;

typedef struct AdjustParams {
    TAVRIN_WINDOW Window;
    AdjustCallback Callback;
    void *UserData;
} AdjustParams;

#if !defined(_WIN32)
/* On POSIX builds a TAVRIN_WINDOW points to a display surface: the final display of a
 * flat capture is drawn into Pixels (Width * Height * 3 bytes, RGB, rows top to bottom)
 * exactly as it would appear in a window of that client size. */
typedef struct TavrinDisplaySurface {
    uint32_t Width;
    uint32_t Height;
    uint8_t *Pixels;
} TavrinDisplaySurface;
#endif

/* ---- Module context and settings ------------------------------------------------------- */
TAVRIN_API uint32_t Tavrin_Init(TAVRIN_HANDLE *handleOut);
TAVRIN_API uint32_t Tavrin_Terminate(TAVRIN_HANDLE *handleInOut);
TAVRIN_API uint32_t Tavrin_GetVersion(TAVRIN_HANDLE h, VersionInfo *out);
TAVRIN_API uint32_t Tavrin_GetInitInfo(TAVRIN_HANDLE h, uint8_t structType, InitInfo *out);
TAVRIN_API uint32_t Tavrin_SetInitInfo(TAVRIN_HANDLE h, uint8_t structType, const InitInfo *in);

/* ---- Release of library buffers (the handle is not examined) --------------------------- */
TAVRIN_API uint32_t Tavrin_FreeImage(TAVRIN_HANDLE h, ScanImage *image);
TAVRIN_API uint32_t Tavrin_FreeTemplates(TAVRIN_HANDLE h, TemplateSet *set);
TAVRIN_API uint32_t Tavrin_FreeSegImage(TAVRIN_HANDLE h, SegmentedImage *seg);

/* ---- Processing ------------------------------------------------------------------------ */
TAVRIN_API uint32_t Tavrin_Process(TAVRIN_HANDLE h, const ProcessParams *params, const ScanImage *image,
                                   TemplateSet *templatesOut, const TemplateSet *extra);
/* Templates of types 2 and 3 (FeatureTemplate) are compared as given, up to 1024 bytes of
 * Size, whatever their capacity code, count or flags, as FCD_CompareTwo compares them; one
 * whose Size (capped at 1024) is below 32 + 4 * count cannot be compared and answers 513
 * with score 0. */
TAVRIN_API uint32_t Tavrin_CompareTwo(TAVRIN_HANDLE h, uint32_t type1, const TemplateEntry *t1,
                                      uint32_t type2, const TemplateEntry *t2, uint32_t level,
                                      uint32_t *scoreOut, uint32_t *secondOut);
TAVRIN_API uint32_t Tavrin_SegmentImage(TAVRIN_HANDLE h, const ScanImage *image, uint32_t width,
                                        uint32_t height, SegmentedImage *segOut);
TAVRIN_API uint32_t Tavrin_GetQualityInfo(TAVRIN_HANDLE h, const ScanImage *image, uint8_t structType,
                                          QualityInfo *out);

/* What a standard minutiae record states beside its minutiae (Tavrin_ConvertTemplate). */
typedef struct RecordInfo {
    uint32_t Width;               /* image size in pixels, 1..65535 */
    uint32_t Height;
    uint32_t FingerPosition;      /* 0..255 */
    uint32_t Impression;          /* 0..255: 1 for a rolled image, 0 otherwise */
    uint32_t Quality;             /* 0..255: the image quality rating 0..99 */
} RecordInfo;

/* A buffer of this many bytes holds any template Tavrin_ConvertTemplate writes. */
#define TAVRIN_MAX_TEMPLATE_BYTES 2048u

/* Converts the template `in` (Size and Data are read) of type fromType into type toType
 * (both 0..3), written to out (capacity bytes); *sizeOut receives its length, also when
 * out is too small. Standard records are read as Tavrin_CompareTwo reads them; a
 * FeatureTemplate (types 2 and 3, any layout) is taken and given out as it is, its length
 * from its own count and flags. A record is written with the header values of `info`, or,
 * with info null, those of the source record, or for a FeatureTemplate source twice its half
 * sizes and zeros. 0 done; 2 null in, out or sizeOut, a template that cannot be read in
 * fromType, info out of range, or out too small; 10 a type outside 0..3. */
TAVRIN_API uint32_t Tavrin_ConvertTemplate(TAVRIN_HANDLE h, uint32_t fromType, const TemplateEntry *in,
                                           uint32_t toType, const RecordInfo *info, uint8_t *out,
                                           uint32_t capacity, uint32_t *sizeOut);

/* ---- Devices --------------------------------------------------------------------------- */
TAVRIN_API uint32_t Tavrin_EnumerateDevice(TAVRIN_HANDLE h, uint32_t *countOut, uint16_t **idListOut,
                                           DeviceListEntry **entriesOut);
TAVRIN_API uint32_t Tavrin_OpenDevice(TAVRIN_HANDLE h, uint16_t deviceId);
TAVRIN_API uint32_t Tavrin_CloseDevice(TAVRIN_HANDLE h, uint16_t deviceId);
TAVRIN_API uint32_t Tavrin_AdjustDevice(TAVRIN_HANDLE h, const AdjustParams *params);
TAVRIN_API uint32_t Tavrin_Capture(TAVRIN_HANDLE h, ScanImage *image, CaptureParams *params);
TAVRIN_API uint32_t Tavrin_NoComposeRollCapture(TAVRIN_HANDLE h);
TAVRIN_API uint32_t Tavrin_GetDeviceInfo(TAVRIN_HANDLE h, uint16_t deviceId, uint8_t structType, DeviceInfo *out);
TAVRIN_API uint32_t Tavrin_SetDeviceInfo(TAVRIN_HANDLE h, uint16_t deviceId, uint8_t structType,
                                         const DeviceInfo *in);
TAVRIN_API uint32_t Tavrin_WriteDataToDevice(TAVRIN_HANDLE h, uint8_t address, uint8_t value);
TAVRIN_API uint32_t Tavrin_ReadDataFromDevice(TAVRIN_HANDLE h, uint8_t address, uint8_t *valueOut);
TAVRIN_API uint32_t Tavrin_DeviceIoControl(TAVRIN_HANDLE h, uint32_t code, const void *in, uint32_t inSize,
                                           void *out, uint32_t outSize, uint32_t *bytesReturned);
TAVRIN_API uint32_t Tavrin_CheckFinger(TAVRIN_HANDLE h, uint32_t *fingerOnSensor);
/* The open device ID, zero-extended; 1 for a null handle. */
TAVRIN_API uint32_t Tavrin_GetOpenedDeviceID(TAVRIN_HANDLE h);

#if !defined(_WIN32)
/* POSIX builds: the calling thread's last-error value (on Windows use GetLastError). */
TAVRIN_API uint32_t Tavrin_GetLastError(void);
#endif

/* ---- Extractor -------------------------------------------------------------------------
 * FPD_initGlobal configures the extractor for width x height images and a template capacity
 * of 256, 600 or (any other value) 400 bytes; it returns 0 even when it refuses, which it
 * does while a configuration is in force (until FPD_freeGlobalMem) and for sizes outside
 * 1..32767 (the extractor then stays unconfigured). FPD_Process writes the capacity of the
 * configuration in force into templateOut, which must hold that many bytes; when the
 * extractor is not configured (106) or was never configured (102) it writes nothing.
 * Tavrin_Process and Tavrin_GetQualityInfo use the same extractor: they release whatever a
 * direct caller had configured, configure it for their own image, and leave it released.
 * A caller's FPD_Process after them answers 106 and writes nothing until the caller calls
 * FPD_initGlobal again, so it never writes a template size the caller did not configure.
 * None of these take a lock: FPD_* calls must not run concurrently with each other or with
 * those two. */
TAVRIN_API int32_t FPD_PreInit(void);
TAVRIN_API int32_t FPD_initGlobal(int32_t width, int32_t height, int32_t resolution, int32_t capacity);
TAVRIN_API int32_t FPD_Process(const uint8_t *image, uint8_t *templateOut, int32_t *templateLength, void *reserved);
TAVRIN_API int32_t FPD_freeGlobalMem(void);
TAVRIN_API int32_t FPD_freeGlobal(void);
TAVRIN_API int32_t FPD_GetProbOfFaking(void);
/* Quality 0..99 of an image, given the template extracted from it (null: no minutiae);
 * 0 for sizes below 1, no image, or a compact template (capacity code 62) whose count is
 * above the 62 minutiae its layout holds.
 * An image in which no fingerprint area is found is not refused: it rates 50 plus a tenth
 * of the minutia-spread term (50 exactly with no minutiae), which can exceed the rating of a
 * faint but real fingerprint. Check for a finger (template count, Tavrin_CheckFinger)
 * rather than reading a middle rating as a usable image. */
TAVRIN_API int32_t FPD_CalcQuality(int32_t width, int32_t height, const uint8_t *image, const uint8_t *featureTemplate);

/* ---- Template utilities ----------------------------------------------------------------
 * A FeatureTemplate carries no size of its own: its count byte (offset 13) and flags
 * (offset 20) say how long it is, and the caller's buffer must hold at least that much:
 * 32 + 4 * count bytes, plus 48 when flag 0x04 (CC vector) is set, plus 2 + 3 * k for the
 * legacy block of flag 0x10.
 */
/* Strips the legacy block (flag 0x10): 0 converted, 1 not a legacy template. */
TAVRIN_API int32_t FPD_ConvertFeature(uint8_t *featureTemplate, int32_t *sizeOut);
/* Fits source into newSize bytes (a multiple of 16, at least 32). The destination must
 * hold newSize bytes; when the source already fits, newSize bytes of it are read.
 * 0 done, 1 newSize not a multiple of 16 (or below 32), 2 source has more than 92 minutiae
 * or is a compact template (capacity code 62) with more than the 62 its layout holds. */
TAVRIN_API int32_t FPD_TempletResize(uint8_t *destination, const uint8_t *source, int32_t newSize);
/* Brings a template to the 400-byte layout and refreshes its CC vector. All count minutiae
 * are read to choose the 80 nearest the centre, so the buffer must hold the template as it
 * stands (32 + 4 * count bytes) and the result (32 + 4 * min(count, 80) + 48 bytes): a
 * template of 81 minutiae or more needs more than 400. Compact (256-byte) templates are
 * left as they are. */
TAVRIN_API int32_t FPD_UpdateTemplate(uint8_t *featureTemplate);
/* L1 distance between the CC vectors of two templates that carry one; -1 for a null
 * pointer, a template without a vector (flag 0x04 clear), or a compact (256-byte) template
 * with more than 44 minutiae, which has no room for a vector. Only 32 + 4 * count bytes of
 * a template without a vector are read. */
TAVRIN_API int32_t FPD_GetCCDistance(const uint8_t *a, const uint8_t *b);
TAVRIN_API int32_t FPD_GetExtVersion(void);

/* ---- Matcher --------------------------------------------------------------------------- */
TAVRIN_API int32_t FCD_GetMinVersion(const uint8_t *featureTemplate);
TAVRIN_API int32_t FCD_GetMatVersion(void);
TAVRIN_API int32_t FCD_CompareTwo(const uint8_t *a, const uint8_t *b, int32_t *score, int32_t *pairCount);
TAVRIN_API int32_t FCD_Match2fingerRegion(const uint8_t *a, const uint8_t *b, int32_t *score, int32_t *pairCount);
TAVRIN_API int32_t FCD_Match2finger(const uint8_t *a, const uint8_t *b, int32_t *score, int32_t *pairCount);
TAVRIN_API int32_t FCD_CompareTwo_Old(const uint8_t *a, const uint8_t *b, int32_t *score, int32_t *pairCount);
TAVRIN_API int32_t FCD_Verify2finger(const uint8_t *a, const uint8_t *b, int32_t *score, int32_t *pairCount,
                                     int32_t prepare);
TAVRIN_API int32_t FCD_Verify2fingerReverse(const uint8_t *a, const uint8_t *b, int32_t *score,
                                            int32_t *pairCount, int32_t prepare);
TAVRIN_API int32_t FCD_Verify2fingerRegion(const uint8_t *a, const uint8_t *b, int32_t *score,
                                           int32_t *pairCount, int32_t prepare);
TAVRIN_API int32_t FCD_Verify2fingerReverseRegion(const uint8_t *a, const uint8_t *b, int32_t *score,
                                                  int32_t *pairCount, int32_t prepare);
TAVRIN_API int32_t FCD_VerifyOne2One(const uint8_t *a, const uint8_t *b, uint32_t level);
TAVRIN_API int32_t FCD_Verify(const uint8_t *enrolledA, const uint8_t *enrolledB, const uint8_t *probe,
                              int32_t level);
TAVRIN_API int32_t FCD_FakeTest(const uint8_t *a, const uint8_t *b);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIN_H */
