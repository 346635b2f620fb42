/* A C program that only includes the public header and links the shared library. */
#include <stdio.h>

#include "tavrin.h"

int main(void) {
    TAVRIN_HANDLE h = 0;
    VersionInfo v;
    InitInfo info;
    if (Tavrin_Init(&h) != TAVRIN_OK || !h) return 1;
    if (Tavrin_GetVersion(h, &v) != TAVRIN_OK || v.Major != 1 || v.Minor != 2000) return 2;
    if (Tavrin_GetLastError() != TAVRIN_OK) return 3;
    if (Tavrin_GetInitInfo(h, 1, &info) != TAVRIN_ERR_STRUCT_TYPE || Tavrin_GetLastError() != TAVRIN_ERR_STRUCT_TYPE) return 4;
    if (Tavrin_Terminate(&h) != TAVRIN_OK || h) return 5;
    if (FCD_GetMatVersion() != 292) return 6;
    printf("tavrin %u.%u\n", v.Major, v.Minor);
    return 0;
}
