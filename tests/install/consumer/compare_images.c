/* Extracts a template (FeatureTemplate, 600-byte layout) from each of two 8-bit binary PGM
 * images and compares them at security level 5: prints "score S pairs P". Exit 0 when both
 * templates were extracted and compared, 1 otherwise. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tavrin.h"

/* Reads a binary 8-bit PGM (P5, maxval 255); the pixels are malloc'd. */
static int ReadPgm(const char *path, ScanImage *image) {
    FILE *f = fopen(path, "rb");
    unsigned w = 0, h = 0, maxval = 0;
    size_t bytes;
    if (!f) return 0;
    /* A '#' comment line in the header makes a conversion fail, so such files are rejected. The
       final fgetc consumes the single whitespace byte after maxval; without it every pixel would
       be shifted by one byte. The 4096 limit keeps w * h at or below 16,777,216. */
    if (fscanf(f, "P5 %u %u %u", &w, &h, &maxval) != 3 || maxval != 255 || w == 0 || h == 0 || w > 4096 ||
        h > 4096 || fgetc(f) == EOF) {
        fclose(f);
        return 0;
    }
    bytes = (size_t)w * h;
    image->Pixels = (uint8_t *)malloc(bytes);
    /* A short file fails like a failed allocation. Pixels goes back to NULL so the caller is not
       left with a dangling pointer. */
    if (!image->Pixels || fread(image->Pixels, 1, bytes, f) != bytes) {
        free(image->Pixels);
        image->Pixels = NULL;
        fclose(f);
        return 0;
    }
    fclose(f);
    image->Width = w;
    image->Height = h;
    image->Kind = TAVRIN_IMAGE_FLAT;
    return 1;
}

/* Returns 1 only with at least one entry in set, which is what lets main read Entries[0]. The
   caller then releases the set with Tavrin_FreeTemplates. */
static int Extract(TAVRIN_HANDLE h, const char *path, TemplateSet *set) {
    ScanImage image;
    ProcessParams params;
    uint32_t rc;
    memset(&image, 0, sizeof image);
    memset(&params, 0, sizeof params);
    memset(set, 0, sizeof *set);
    if (!ReadPgm(path, &image)) {
        fprintf(stderr, "%s: not an 8-bit binary PGM image\n", path);
        return 0;
    }
    params.TemplateType = TAVRIN_TEMPLATE_FEATURE600;
    rc = Tavrin_Process(h, &params, &image, set, NULL);
    /* Freed before the result is checked, so the success and failure paths both release the
       pixels. */
    free(image.Pixels);
    if (rc != TAVRIN_OK || set->Count < 1) {
        fprintf(stderr, "%s: no template (result %u)\n", path, (unsigned)rc);
        return 0;
    }
    return 1;
}

int main(int argc, char **argv) {
    TAVRIN_HANDLE h = NULL;
    TemplateSet a, b;
    uint32_t rc, score = 0, pairs = 0;
    int ok = 0;
    if (argc != 3) {
        fprintf(stderr, "usage: compare_images A.pgm B.pgm\n");
        return 1;
    }
    if (Tavrin_Init(&h) != TAVRIN_OK) return 1;
    if (Extract(h, argv[1], &a)) {
        if (Extract(h, argv[2], &b)) {
            rc = Tavrin_CompareTwo(h, a.TemplateType, &a.Entries[0], b.TemplateType, &b.Entries[0], 5, &score, &pairs);
            /* A "no match" result is still a finished comparison: its score is printed and the
               exit code is 0. */
            ok = rc == TAVRIN_OK || rc == TAVRIN_ERR_NO_MATCH;
            if (ok) printf("score %u pairs %u\n", (unsigned)score, (unsigned)pairs);
            Tavrin_FreeTemplates(h, &b);
        }
        Tavrin_FreeTemplates(h, &a);
    }
    Tavrin_Terminate(&h);
    return ok ? 0 : 1;
}
