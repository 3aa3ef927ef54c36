// The graphics-device subset: display settings and stock objects.
// Declarations only; implemented in platform/win32.
#pragma once

#include "windef.h"

// Lengths in WCHARs, not bytes, with the terminating null included.
#define CCHDEVICENAME 32
#define CCHFORMNAME 32

// Which DEVMODEW fields hold values.
#define DM_POSITION 0x00000020u
#define DM_BITSPERPEL 0x00040000u
#define DM_PELSWIDTH 0x00080000u
#define DM_PELSHEIGHT 0x00100000u
#define DM_DISPLAYFLAGS 0x00200000u
#define DM_DISPLAYFREQUENCY 0x00400000u

typedef struct _POINTL { LONG x; LONG y; } POINTL;

typedef struct _devicemodeW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  // By Win32 convention the caller sets this to sizeof(DEVMODEW) before passing the struct to a
  // display call.
  WORD dmSize;
  WORD dmDriverExtra;
  // A mask of the DM_ bits above; a field whose bit is clear should not be relied on.
  DWORD dmFields;
  // Printer and display settings share these 16 bytes: eight shorts on one side, an 8-byte
  // position and two DWORDs on the other. Writing dmPosition therefore overwrites dmOrientation
  // and its neighbours.
  union {
    struct {
      short dmOrientation;
      short dmPaperSize;
      short dmPaperLength;
      short dmPaperWidth;
      short dmScale;
      short dmCopies;
      short dmDefaultSource;
      short dmPrintQuality;
    };
    struct {
      POINTL dmPosition;
      DWORD dmDisplayOrientation;
      DWORD dmDisplayFixedOutput;
    };
  };
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  union {
    DWORD dmDisplayFlags;
    DWORD dmNup;
  };
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
} DEVMODEW, *LPDEVMODEW;

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5

// The result is an untyped void*, so C++ callers must cast it, for example to HBRUSH for a window
// class background.
extern "C" HGDIOBJ WINAPI GetStockObject(int object);
