/* A C program that only includes the gallery header and links the gallery library: creates a
 * gallery, checks its defaults and counts, and reads a result name. */
#include <stdio.h>
#include <string.h>

#include "tavrin_gallery.h"

int main(int argc, char **argv) {
    TavrinGallery *g = NULL;
    TavrinGallerySettings s;
    TavrinGalleryCounts c;
    if (argc != 2) return 1;
    remove(argv[1]);
    if (TavrinGallery_Open(argv[1], TAVRIN_GALLERY_OPEN_CREATE, &g) != TAVRIN_GALLERY_OK || !g) return 2;
    if (TavrinGallery_GetSettings(g, &s) != TAVRIN_GALLERY_OK || s.MaxImpressions != 3 || s.QualityThreshold != 40 ||
        s.CheckLevel != 5)
        return 3;
    if (TavrinGallery_Count(g, &c) != TAVRIN_GALLERY_OK || c.Subjects != 0 || c.Impressions != 0) return 4;
    if (strcmp(TavrinGallery_ResultName(TAVRIN_GALLERY_ERR_LOW_QUALITY), "TAVRIN_GALLERY_ERR_LOW_QUALITY") != 0) return 5;
    TavrinGallery_Close(g);
    remove(argv[1]);
    printf("gallery library linked\n");
    return 0;
}
