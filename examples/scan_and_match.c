/* A minimal application of the tavrin library, in plain C: it includes only tavrin.h and links
 * the library (tavrin.dll through its import library on Windows, libtavrin.so on Linux).
 *
 * It lists the attached scanners, opens the first one, takes two flat captures, extracts a
 * template from each and compares them at security level 5. Every step prints one line;
 * the exit code is 0 when every step worked (whatever the comparison decided).
 */
#include <stdio.h>
#include <string.h>

#include "tavrin.h"

/* Called for every frame the scanner reports during a capture: 0 goes on. */
static int32_t OnFrame(CaptureFrame *frame, void *userData) {
    unsigned *frames = (unsigned *)userData;
    (void)frame;
    ++*frames;
    return 0;
}

static int Fail(TAVRIN_HANDLE *h, const char *what, uint32_t rc) {
    printf("%s failed: result %u\n", what, (unsigned)rc);
    if (*h) Tavrin_Terminate(h);
    return 1;
}

/* Captures one flat image and extracts a FeatureTemplate (400-byte layout) from it. */
static int CaptureTemplate(TAVRIN_HANDLE *h, int n, TemplateSet *set) {
    unsigned frames = 0;
    CaptureParams params;
    ScanImage image;
    ProcessParams process;
    uint32_t rc;
    memset(&params, 0, sizeof params);
    params.Window = NULL; /* an HWND on Windows to see the final image */
    params.Timeout = 0xFFFFFFFFu;
    params.Quality = 0xFFFFFFFFu;
    params.RollTrigger = 0xFFFFFFFFu;
    params.Mode = 1;
    params.Callback = OnFrame;
    params.UserData = &frames;
    memset(&image, 0, sizeof image);
    rc = Tavrin_Capture(*h, &image, &params);
    if (rc != TAVRIN_OK) return Fail(h, "capture", rc);
    printf("capture %d: %ux%u after %u frames\n", n, (unsigned)image.Width, (unsigned)image.Height, frames);

    memset(&process, 0, sizeof process);
    process.TemplateType = 2;
    memset(set, 0, sizeof *set);
    rc = Tavrin_Process(*h, &process, &image, set, NULL);
    Tavrin_FreeImage(*h, &image);
    if (rc != TAVRIN_OK) return Fail(h, "processing", rc);
    if (set->Count < 1) return Fail(h, "processing (no template)", rc);
    printf("template %d: %u bytes, %u minutiae\n", n, (unsigned)set->Entries[0].Size,
           (unsigned)set->Entries[0].Data[13]);
    return 0;
}

int main(void) {
    TAVRIN_HANDLE h = NULL;
    VersionInfo version;
    uint32_t count = 0, i, rc, score = 0, second = 0;
    uint16_t *ids = NULL;
    DeviceListEntry *entries = NULL;
    TemplateSet first, again;

    rc = Tavrin_Init(&h);
    if (rc != TAVRIN_OK) return Fail(&h, "Tavrin_Init", rc);
    if (Tavrin_GetVersion(h, &version) == TAVRIN_OK)
        printf("tavrin %u.%u\n", (unsigned)version.Major, (unsigned)version.Minor);

    rc = Tavrin_EnumerateDevice(h, &count, &ids, &entries);
    if (rc != TAVRIN_OK) return Fail(&h, "enumeration", rc);
    printf("%u scanner(s)\n", (unsigned)count);
    for (i = 0; i < count; ++i)
        printf("  id 0x%04x: %s, %s, driver %s%s\n", (unsigned)ids[i], entries[i].Model, entries[i].Description,
               entries[i].DriverModule, entries[i].RollCapable ? ", rolls" : "");
    if (count == 0) return Fail(&h, "finding a scanner", TAVRIN_ERR_NO_DEVICE);

    rc = Tavrin_OpenDevice(h, ids[0]);
    if (rc != TAVRIN_OK) return Fail(&h, "opening the scanner", rc);
    printf("opened 0x%04x\n", (unsigned)Tavrin_GetOpenedDeviceID(h));

    if (CaptureTemplate(&h, 1, &first) != 0) return 1;
    if (CaptureTemplate(&h, 2, &again) != 0) {
        Tavrin_FreeTemplates(NULL, &first);
        return 1;
    }
    rc = Tavrin_CompareTwo(h, first.TemplateType, &first.Entries[0], again.TemplateType, &again.Entries[0], 5,
                           &score, &second);
    printf("comparison at level 5: %s (result %u, score %u)\n",
           rc == TAVRIN_OK ? "match" : "no match", (unsigned)rc, (unsigned)score);
    Tavrin_FreeTemplates(h, &first);
    Tavrin_FreeTemplates(h, &again);
    Tavrin_CloseDevice(h, 0x00FF);
    Tavrin_Terminate(&h);
    return rc == TAVRIN_OK || rc == TAVRIN_ERR_NO_MATCH ? 0 : 1;
}
