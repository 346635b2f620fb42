/*
 * tavrin_sensor.h - the contract between the Tavrin library and a scanner driver module.
 *
 * Each device type has a driver module of its own:
 *
 *   type 1   rdrva.dll (librdrva.so on POSIX)   kernel driver rdrva.sys
 *   type 2   rdrvb.dll (librdrvb.so on POSIX)   kernel driver rdrvb.sys
 *   type 3   rdrvc.dll (librdrvc.so on POSIX)   kernel driver rdrvc.sys
 *
 * A module exports two C functions, found by name:
 *
 *   uint32_t CreateISensor(uint64_t *scratch, ISensor **sensorOut);   0 = success
 *   void     DestroyISensor(ISensor *sensor);
 *
 * The library reaches the scanner only through the ISensor object. Its virtual table is part
 * of the contract: the library calls slots by position (counting from 0), so the order of the
 * virtual functions below must never change. Slots the library does not call are reserved and
 * have default bodies. ISensor has no virtual destructor on purpose (it would take table slots);
 * objects are released through DestroyISensor. All results are 32-bit, 0 = success.
 *
 * On POSIX the module carries its file version in an ELF note (TAVRIN_DRIVER_VERSION_NOTE
 * below), which the library reads from the file without loading it; on Windows the module's
 * version resource serves the same purpose.
 */
#ifndef TAVRIN_SENSOR_H
#define TAVRIN_SENSOR_H

#include <stdint.h>

#include "tavrin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Frame reports ------------------------------------------------------------------------- */
/* What a driver hands to the frame callback with every frame. The library reads the score at
 * byte 8 and the status at byte 12; the other fields are the driver's own. */
typedef struct TavrinFrameReport {
    uint32_t Sequence;   /* driver's frame counter (not read by the library) */
    uint32_t Reserved;   /* not read by the library */
    uint32_t Score;      /* byte 8: the frame's score */
    uint32_t Status;     /* byte 12: passed on to the application unchanged */
} TavrinFrameReport;

/* Frame callback installed with slot 23. Answers: 0 go on, 2 finish, 100 roll trigger reached;
 * any other value is an application answer the driver treats as its own choice. */
typedef uint32_t (*TavrinFrameCallback)(void *context, const TavrinFrameReport *report);

/* Frame callback kinds of slot 23. */
#define TAVRIN_FRAME_FLAT 1u
#define TAVRIN_FRAME_ROLL 2u

/* ---- Control codes of slot 26 -------------------------------------------------------------- */
#define TAVRIN_CONTROL_NO_BUFFERS   261u  /* sent once after opening; no input, no output */
#define TAVRIN_CONTROL_FINGER_STATE 769u  /* four-byte output; first byte 1 = finger on the sensor */
/* Optional, answered by drivers that sit on another device layer (the libfprint module); others
 * refuse them. No input; the output receives a NUL-terminated UTF-8 text and the bytes returned
 * count its NUL. */
#define TAVRIN_CONTROL_READER_NAME   4352u  /* the open reader's product name */
#define TAVRIN_CONTROL_READER_DRIVER 4353u  /* the name of the driver that reaches it */

/* ---- Device record of slot 4 (40 bytes, little-endian) ------------------------------------ */
#define TAVRIN_DEVICE_RECORD_SIZE 40
/* type 1: u32 width at 8, u32 height at 12 (flat and roll alike) */
#define TAVRIN_RECORD_WIDTH          8
#define TAVRIN_RECORD_HEIGHT         12
/* types 2 and 3: u16 fields */
#define TAVRIN_RECORD_ROLL_WIDTH     8
#define TAVRIN_RECORD_FLAT_WIDTH     10
#define TAVRIN_RECORD_ROLL_HEIGHT    12
#define TAVRIN_RECORD_FLAT_HEIGHT    14
/* all types: u32 fields */
#define TAVRIN_RECORD_SECONDARY      16
#define TAVRIN_RECORD_PRIMARY        20
#define TAVRIN_RECORD_AUXILIARY      36

/* ---- Registers ----------------------------------------------------------------------------- */
#define TAVRIN_REGISTER_ROLL_MODE   155u  /* 1 while a roll capture runs, 0 after */
#define TAVRIN_REGISTER_ROLL_OPTION 156u  /* types 2 and 3: the context's RollOption */

/* ---- Module file version (POSIX: ELF note) ------------------------------------------------- */
/* An allocated note section ".note.tavrin.version" with name "Tavrin" and type 1 whose
 * descriptor holds the fixed file information: the signature 0xFEEF04BD, the structure version,
 * the file version as two words (major << 16 | minor, build << 16 | revision) and the number of
 * language/code-page translations followed by the first one (the library requires at least one,
 * as a Windows version resource requires "\VarFileInfo\Translation"). */
#define TAVRIN_VERSION_NOTE_NAME      "Tavrin"
#define TAVRIN_VERSION_NOTE_TYPE      1u
#define TAVRIN_VERSION_SIGNATURE      0xFEEF04BDu
#define TAVRIN_VERSION_STRUCT_VERSION 0x00010000u

typedef struct TavrinVersionNote {
    uint32_t NameSize;       /* 7: "Tavrin" and its NUL */
    uint32_t DescSize;       /* 24 */
    uint32_t Type;           /* TAVRIN_VERSION_NOTE_TYPE */
    char Name[8];            /* "Tavrin", padded to four bytes */
    uint32_t Signature;      /* TAVRIN_VERSION_SIGNATURE */
    uint32_t StructVersion;  /* TAVRIN_VERSION_STRUCT_VERSION */
    uint32_t FileVersionMS;  /* major << 16 | minor */
    uint32_t FileVersionLS;  /* build << 16 | revision */
    uint32_t TranslationCount;
    uint32_t Translation;    /* language << 16 | code page, e.g. 0x040904B0 */
} TavrinVersionNote;

#if !defined(_WIN32) && defined(__GNUC__)
#define TAVRIN_VERSION_NOTE_INIT(signature, major, minor, build, revision, translations)                  \
    {7u, 24u, TAVRIN_VERSION_NOTE_TYPE, "Tavrin", (signature), TAVRIN_VERSION_STRUCT_VERSION,               \
     ((uint32_t)(major) << 16) | (uint32_t)(minor), ((uint32_t)(build) << 16) | (uint32_t)(revision),       \
     (translations), 0x040904B0u}
/* Place once in a driver module: TAVRIN_DRIVER_VERSION_NOTE(1, 0, 0, 5); */
#define TAVRIN_DRIVER_VERSION_NOTE(major, minor, build, revision)                                          \
    __attribute__((section(".note.tavrin.version"), used, aligned(4))) const TavrinVersionNote              \
        tavrinDriverVersionNote = TAVRIN_VERSION_NOTE_INIT(TAVRIN_VERSION_SIGNATURE, major, minor, build,   \
                                                           revision, 1u)
#endif

#ifdef __cplusplus
}  /* extern "C" */

/* The sensor object. Slot numbers are given with each function. */
class ISensor {
public:
    virtual uint32_t ReservedSlot0() { return 1; }                                          /* 0 */
    /* Opens instance 0..9 of the device type; flags is 0. */
    virtual uint32_t Open(uint8_t instance, uint32_t flags) = 0;                            /* 1 */
    virtual uint32_t ReservedSlot2() { return 1; }                                          /* 2 */
    virtual uint32_t ReservedSlot3() { return 1; }                                          /* 3 */
    /* Fills the 40-byte device record (layout above). */
    virtual uint32_t GetDeviceRecord(uint8_t *record) = 0;                                  /* 4 */
    virtual uint32_t ReservedSlot5() { return 1; }                                          /* 5 */
    /* Applies a level set with slot 8 (called after slot 8 while adjusting). */
    virtual uint32_t ApplyLevel() = 0;                                                      /* 6 */
    virtual uint32_t ReservedSlot7() { return 1; }                                          /* 7 */
    virtual uint32_t SetPrimaryLevel(uint32_t level) = 0;                                   /* 8 */
    virtual uint32_t SetSecondaryLevel(uint32_t level) = 0;                                 /* 9 */
    virtual uint32_t ReservedSlot10() { return 1; }                                         /* 10 */
    /* Types 2 and 3: true before an adjustment or a capture, false after. */
    virtual uint32_t SetActive(bool active) = 0;                                            /* 11 */
    virtual uint32_t ReservedSlot12() { return 1; }                                         /* 12 */
    virtual uint32_t SetAuxiliarySetting(uint32_t value) = 0;                               /* 13 */
    virtual uint32_t ReservedSlot14() { return 1; }                                         /* 14 */
    virtual uint32_t ReservedSlot15() { return 1; }                                         /* 15 */
    virtual uint32_t WriteRegister(uint8_t address, uint8_t value) = 0;                     /* 16 */
    /* Returns the register's byte in the low eight bits. */
    virtual uint32_t ReadRegister(uint8_t address) = 0;                                     /* 17 */
    virtual uint32_t ReservedSlot18() { return 1; }                                         /* 18 */
    /* One flat-size frame into buffer, reported to the flat (kind 1) frame callback. */
    virtual uint32_t CaptureFrame(uint8_t *buffer, uint32_t flags, TAVRIN_WINDOW window) = 0;  /* 19 */
    virtual uint32_t ReservedSlot20() { return 1; }                                         /* 20 */
    /* Runs a capture into buffer, reporting every frame to the installed callback. */
    virtual uint32_t Capture(uint8_t *buffer, uint32_t timeoutMs, TAVRIN_WINDOW window,
                             uint32_t quality) = 0;                                         /* 21 */
    virtual uint32_t ReservedSlot22() { return 1; }                                         /* 22 */
    /* Installs the frame callback of a kind; (kind, null, null) removes it. */
    virtual uint32_t SetFrameCallback(uint32_t kind, TavrinFrameCallback callback,
                                      void *context) = 0;                                   /* 23 */
    virtual uint32_t ReservedSlot24() { return 1; }                                         /* 24 */
    virtual uint32_t ReservedSlot25() { return 1; }                                         /* 25 */
    virtual uint32_t Control(uint32_t code, const void *in, uint32_t inSize, void *out,
                             uint32_t outSize, uint32_t *bytesReturned) = 0;                /* 26 */
    /* Model class; 3, 5 and 7 take rolled captures. */
    virtual uint32_t ModelClass() = 0;                                                      /* 27 */
    /* Pre-capture step at a level; writes one word of result detail. */
    virtual uint32_t PreCapture(uint32_t level, uint32_t *detail) = 0;                      /* 28 */

protected:
    ~ISensor() = default;  /* not virtual: see above */
};

extern "C" {
typedef uint32_t (*TavrinCreateSensorFn)(uint64_t *scratch, ISensor **sensorOut);
typedef void (*TavrinDestroySensorFn)(ISensor *sensor);
}
#endif /* __cplusplus */

#endif /* TAVRIN_SENSOR_H */
