// DirectInput 8: the keyboard and the buffered mouse, implemented on SDL2 in
// platform/dinput.  Declarations only.
//
// The interfaces carry the operations the layer implements, not the whole
// method table of the platform's interfaces; every value here (result codes,
// key codes, offsets, flags, identifiers) is the documented one.
//
// Deviation: the predefined properties (DIPROP_BUFFERSIZE) are real GUID
// objects compared by address, rather than small integers cast to a GUID
// reference; code that names them is unaffected.
#pragma once

#include "windows.h"

#ifndef DIRECTINPUT_VERSION
// A source file that defines this before the include keeps its own value. 0x0800 is version 8.0,
// the number callers hand to DirectInput8Create as its version argument.
#define DIRECTINPUT_VERSION 0x0800
#endif

// --- Result codes ------------------------------------------------------------

#define DI_OK S_OK
// Four names share S_FALSE, so SUCCEEDED accepts them and only the call that returned the value
// tells which is meant. After GetDeviceData it is DI_BUFFEROVERFLOW, which a caller notices only
// by comparing against DI_OK.
#define DI_NOTATTACHED S_FALSE
#define DI_BUFFEROVERFLOW S_FALSE
#define DI_PROPNOEFFECT S_FALSE
#define DI_NOEFFECT S_FALSE
#define DI_POLLEDDEVICE ((HRESULT)0x00000002L)

// The 0x8007xxxx codes are Win32 error numbers wrapped as HRESULTs: 0x8007047E carries 0x047E,
// which is 1150.
#define DIERR_OLDDIRECTINPUTVERSION ((HRESULT)0x8007047EL)
#define DIERR_BETADIRECTINPUTVERSION ((HRESULT)0x80070481L)
#define DIERR_BADDRIVERVER ((HRESULT)0x80070077L)
#define DIERR_DEVICENOTREG ((HRESULT)0x80040154L)
#define DIERR_NOTFOUND ((HRESULT)0x80070002L)
// Same value as DIERR_NOTFOUND, so the two cannot both be case labels in one switch.
#define DIERR_OBJECTNOTFOUND ((HRESULT)0x80070002L)
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_GENERIC E_FAIL
#define DIERR_OUTOFMEMORY E_OUTOFMEMORY
#define DIERR_UNSUPPORTED E_NOTIMPL
#define DIERR_NOTINITIALIZED ((HRESULT)0x80070015L)
#define DIERR_ALREADYINITIALIZED ((HRESULT)0x800704DFL)
#define DIERR_NOAGGREGATION ((HRESULT)0x80040110L)
// DIERR_READONLY and DIERR_HANDLEEXISTS have this value too (E_ACCESSDENIED); the failing call has
// to tell them apart.
#define DIERR_OTHERAPPHASPRIO ((HRESULT)0x80070005L)
#define DIERR_INPUTLOST ((HRESULT)0x8007001EL)
#define DIERR_ACQUIRED ((HRESULT)0x800700AAL)
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000CL)
#define DIERR_READONLY ((HRESULT)0x80070005L)
#define DIERR_HANDLEEXISTS ((HRESULT)0x80070005L)
#define DIERR_NOTBUFFERED ((HRESULT)0x80040207L)

// --- Identifiers -------------------------------------------------------------

extern "C" const IID IID_IDirectInput8W;
extern "C" const IID IID_IDirectInputDevice8W;
extern "C" const GUID GUID_SysKeyboard;
extern "C" const GUID GUID_SysMouse;

// --- Data formats ------------------------------------------------------------

typedef struct _DIOBJECTDATAFORMAT {
  const GUID* pguid;
  DWORD dwOfs;
  // Combines DIDFT_ kind bits in the low byte with an instance number in bits 8 to 23.
  DWORD dwType;
  DWORD dwFlags;
} DIOBJECTDATAFORMAT, *LPDIOBJECTDATAFORMAT;
typedef const DIOBJECTDATAFORMAT* LPCDIOBJECTDATAFORMAT;

typedef struct _DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwObjSize;
  DWORD dwFlags;
  DWORD dwDataSize;
  DWORD dwNumObjs;
  LPDIOBJECTDATAFORMAT rgodf;
} DIDATAFORMAT, *LPDIDATAFORMAT;
typedef const DIDATAFORMAT* LPCDIDATAFORMAT;

// The numbering is the reverse of the DIDFT_ axis bits below: here absolute is 1 and relative is
// 2, there relative is 1 and absolute is 2. Mixing the two families compiles but selects the
// opposite mode.
#define DIDF_ABSAXIS 0x00000001
#define DIDF_RELAXIS 0x00000002

#define DIDFT_RELAXIS 0x00000001
#define DIDFT_ABSAXIS 0x00000002
// Both axis bits together (1 | 2), so a mask test matches either kind; DIDFT_BUTTON does the same
// with 4 | 8.
#define DIDFT_AXIS 0x00000003
#define DIDFT_PSHBUTTON 0x00000004
#define DIDFT_TGLBUTTON 0x00000008
#define DIDFT_BUTTON 0x0000000C
#define DIDFT_ANYINSTANCE 0x00FFFF00
#define DIDFT_OPTIONAL 0x80000000
// Puts the instance above the kind byte: 3 becomes 0x300. The WORD cast drops higher bits first,
// so 0x10001 becomes 0x100, and 0xFFFF gives the same bits as DIDFT_ANYINSTANCE.
#define DIDFT_MAKEINSTANCE(n) ((WORD)(n) << 8)

// The two formats the layer accepts, recognised by their address: a 256-byte
// key array, and a DIMOUSESTATE with relative axes.
extern "C" const DIDATAFORMAT c_dfDIKeyboard;
// Pass this object itself to SetDataFormat; a copy with equal contents has another address and is
// not recognised.
extern "C" const DIDATAFORMAT c_dfDIMouse;

typedef struct _DIMOUSESTATE {
  // The field order and the 4-byte LONG fix the DIMOFS_ offsets below. The structure is 16 bytes:
  // three axes, then one byte per button.
  LONG lX;
  LONG lY;
  LONG lZ;
  // A button that is down has the high bit (0x80) of its byte set.
  BYTE rgbButtons[4];
} DIMOUSESTATE, *LPDIMOUSESTATE;

// --- Buffered data -----------------------------------------------------------

typedef struct DIDEVICEOBJECTDATA {
  // Offset of the changed object in the device's data format: a DIMOFS_ value for the mouse, a
  // DIK_ code for the keyboard, whose state is one byte per key.
  DWORD dwOfs;
  // Relative axis movement is signed, so cast to LONG before use: 0xFFFFFFFF is -1. For keys and
  // buttons, test bit 0x80.
  DWORD dwData;
  DWORD dwTimeStamp;
  DWORD dwSequence;
  // This pointer-sized field makes the record longer than the DX3 form (24 bytes against 16 in a
  // 64-bit build), so the recordSize given to GetDeviceData must match the array's real type.
  UINT_PTR uAppData;
} DIDEVICEOBJECTDATA, *LPDIDEVICEOBJECTDATA;
typedef const DIDEVICEOBJECTDATA* LPCDIDEVICEOBJECTDATA;

// The record without uAppData, as older callers pass it; also accepted.
typedef struct DIDEVICEOBJECTDATA_DX3 {
  DWORD dwOfs;
  DWORD dwData;
  DWORD dwTimeStamp;
  DWORD dwSequence;
} DIDEVICEOBJECTDATA_DX3;

#define DIGDD_PEEK 0x00000001
#ifndef INFINITE
#define INFINITE 0xFFFFFFFF
#endif

// Offsets of the mouse's objects in DIMOUSESTATE, as buffered records name them.
#define DIMOFS_X 0
// These are literals, not offsetof expressions, so they must be changed together with
// DIMOUSESTATE. Button n is at 12 + n.
#define DIMOFS_Y 4
#define DIMOFS_Z 8
#define DIMOFS_BUTTON0 12
#define DIMOFS_BUTTON1 13
#define DIMOFS_BUTTON2 14
#define DIMOFS_BUTTON3 15

// --- Cooperative levels ------------------------------------------------------

#define DISCL_EXCLUSIVE 0x00000001
// A cooperative level pairs one of the first two flags with one of the next two: non-exclusive
// foreground is 0x2 | 0x4 = 0x6.
#define DISCL_NONEXCLUSIVE 0x00000002
#define DISCL_FOREGROUND 0x00000004
#define DISCL_BACKGROUND 0x00000008
#define DISCL_NOWINKEY 0x00000010

// --- Properties --------------------------------------------------------------

typedef struct DIPROPHEADER {
  // Size of the whole property structure, while dwHeaderSize covers this header alone: 20 and 16
  // for a DIPROPDWORD.
  DWORD dwSize;
  DWORD dwHeaderSize;
  // Read according to dwHow; it is 0 with DIPH_DEVICE, which addresses the device as a whole.
  DWORD dwObj;
  DWORD dwHow;
} DIPROPHEADER, *LPDIPROPHEADER;
typedef const DIPROPHEADER* LPCDIPROPHEADER;

typedef struct DIPROPDWORD {
  // Must stay the first member: callers pass its address as the header pointer, and the full
  // structure is reached from that same address.
  DIPROPHEADER diph;
  DWORD dwData;
} DIPROPDWORD, *LPDIPROPDWORD;
typedef const DIPROPDWORD* LPCDIPROPDWORD;

#define DIPH_DEVICE 0
#define DIPH_BYOFFSET 1
#define DIPH_BYID 2
#define DIPH_BYUSAGE 3

// The number of records a device buffers between reads (DIPROPDWORD, DIPH_DEVICE).
extern "C" const GUID DIPROP_BUFFERSIZE_OBJECT;
// Expands to the object itself, so the reference passed to SetProperty keeps the address that
// identifies the property. A local GUID copy would not match.
#define DIPROP_BUFFERSIZE DIPROP_BUFFERSIZE_OBJECT

// --- Interfaces --------------------------------------------------------------

struct IDirectInputDevice8W : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetProperty(REFGUID property, LPDIPROPHEADER header) = 0;
  // DirectInput expects the buffer size to be set while the device is unacquired, so this call
  // belongs before Acquire.
  virtual HRESULT STDMETHODCALLTYPE SetProperty(REFGUID property, LPCDIPROPHEADER header) = 0;
  virtual HRESULT STDMETHODCALLTYPE Acquire() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unacquire() = 0;
  // size is that of the state structure for the chosen format: 256 for the key array,
  // sizeof(DIMOUSESTATE) for the mouse.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) = 0;
  // inOut holds the array's capacity in records on entry and the number of records on return, so
  // it must be reset before each call in a loop.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD recordSize, LPDIDEVICEOBJECTDATA records,
                                                  LPDWORD inOut, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT format) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE event) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Poll() = 0;

 protected:
  // Protected and non-virtual, so delete through the interface does not compile; a holder gives up
  // its reference with Release.
  ~IDirectInputDevice8W() = default;
};
typedef IDirectInputDevice8W* LPDIRECTINPUTDEVICE8W;
typedef IDirectInputDevice8W* LPDIRECTINPUTDEVICE8;
typedef IDirectInputDevice8W IDirectInputDevice8;

struct IDirectInput8W : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID device, LPDIRECTINPUTDEVICE8W* out,
                                                 IUnknown* outer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID device) = 0;

 protected:
  ~IDirectInput8W() = default;
};
typedef IDirectInput8W* LPDIRECTINPUT8W;
typedef IDirectInput8W* LPDIRECTINPUT8;
typedef IDirectInput8W IDirectInput8;

// out is untyped, so interfaceId must name the interface of the pointer the caller passes.
STDAPI DirectInput8Create(HINSTANCE instance, DWORD version, REFIID interfaceId, LPVOID* out,
                          IUnknown* outer);

// --- Key codes (PC scan-code numbering) --------------------------------------

#define DIK_ESCAPE 0x01
// The digits run 1 to 9 and then 0, so digit d is d + 1 for 1 to 9, but 0 is 0x0B.
#define DIK_1 0x02
#define DIK_2 0x03
#define DIK_3 0x04
#define DIK_4 0x05
#define DIK_5 0x06
#define DIK_6 0x07
#define DIK_7 0x08
#define DIK_8 0x09
#define DIK_9 0x0A
#define DIK_0 0x0B
#define DIK_MINUS 0x0C
#define DIK_EQUALS 0x0D
#define DIK_BACK 0x0E
#define DIK_TAB 0x0F
// Letters follow the keyboard rows, not the alphabet, so a code cannot be computed from a
// character.
#define DIK_Q 0x10
#define DIK_W 0x11
#define DIK_E 0x12
#define DIK_R 0x13
#define DIK_T 0x14
#define DIK_Y 0x15
#define DIK_U 0x16
#define DIK_I 0x17
#define DIK_O 0x18
#define DIK_P 0x19
#define DIK_LBRACKET 0x1A
#define DIK_RBRACKET 0x1B
#define DIK_RETURN 0x1C
#define DIK_LCONTROL 0x1D
#define DIK_A 0x1E
#define DIK_S 0x1F
#define DIK_D 0x20
#define DIK_F 0x21
#define DIK_G 0x22
#define DIK_H 0x23
#define DIK_J 0x24
#define DIK_K 0x25
#define DIK_L 0x26
#define DIK_SEMICOLON 0x27
#define DIK_APOSTROPHE 0x28
#define DIK_GRAVE 0x29
#define DIK_LSHIFT 0x2A
#define DIK_BACKSLASH 0x2B
#define DIK_Z 0x2C
#define DIK_X 0x2D
#define DIK_C 0x2E
#define DIK_V 0x2F
#define DIK_B 0x30
#define DIK_N 0x31
#define DIK_M 0x32
#define DIK_COMMA 0x33
#define DIK_PERIOD 0x34
#define DIK_SLASH 0x35
#define DIK_RSHIFT 0x36
#define DIK_MULTIPLY 0x37
#define DIK_LMENU 0x38
#define DIK_SPACE 0x39
#define DIK_CAPITAL 0x3A
#define DIK_F1 0x3B
#define DIK_F2 0x3C
#define DIK_F3 0x3D
#define DIK_F4 0x3E
#define DIK_F5 0x3F
#define DIK_F6 0x40
#define DIK_F7 0x41
#define DIK_F8 0x42
#define DIK_F9 0x43
#define DIK_F10 0x44
#define DIK_NUMLOCK 0x45
#define DIK_SCROLL 0x46
#define DIK_NUMPAD7 0x47
#define DIK_NUMPAD8 0x48
#define DIK_NUMPAD9 0x49
#define DIK_SUBTRACT 0x4A
#define DIK_NUMPAD4 0x4B
#define DIK_NUMPAD5 0x4C
#define DIK_NUMPAD6 0x4D
#define DIK_ADD 0x4E
#define DIK_NUMPAD1 0x4F
#define DIK_NUMPAD2 0x50
#define DIK_NUMPAD3 0x51
#define DIK_NUMPAD0 0x52
#define DIK_DECIMAL 0x53
#define DIK_OEM_102 0x56
// F11 and F12 do not continue from F10 (0x44), so a loop over function keys needs separate ranges.
#define DIK_F11 0x57
#define DIK_F12 0x58
#define DIK_F13 0x64
#define DIK_F14 0x65
#define DIK_F15 0x66
#define DIK_KANA 0x70
#define DIK_ABNT_C1 0x73
#define DIK_CONVERT 0x79
#define DIK_NOCONVERT 0x7B
#define DIK_YEN 0x7D
#define DIK_ABNT_C2 0x7E
#define DIK_NUMPADEQUALS 0x8D
#define DIK_PREVTRACK 0x90
#define DIK_AT 0x91
#define DIK_COLON 0x92
#define DIK_UNDERLINE 0x93
#define DIK_KANJI 0x94
#define DIK_STOP 0x95
#define DIK_AX 0x96
#define DIK_UNLABELED 0x97
#define DIK_NEXTTRACK 0x99
// Equals DIK_RETURN + 0x80 (0x1C + 0x80). Extended keys use the upper half this way: right Ctrl is
// 0x1D + 0x80, and Home is numpad 7's 0x47 + 0x80.
#define DIK_NUMPADENTER 0x9C
#define DIK_RCONTROL 0x9D
#define DIK_MUTE 0xA0
#define DIK_CALCULATOR 0xA1
#define DIK_PLAYPAUSE 0xA2
#define DIK_MEDIASTOP 0xA4
#define DIK_VOLUMEDOWN 0xAE
#define DIK_VOLUMEUP 0xB0
#define DIK_WEBHOME 0xB2
#define DIK_NUMPADCOMMA 0xB3
#define DIK_DIVIDE 0xB5
#define DIK_SYSRQ 0xB7
#define DIK_RMENU 0xB8
#define DIK_PAUSE 0xC5
#define DIK_HOME 0xC7
#define DIK_UP 0xC8
#define DIK_PRIOR 0xC9
#define DIK_LEFT 0xCB
#define DIK_RIGHT 0xCD
#define DIK_END 0xCF
#define DIK_DOWN 0xD0
#define DIK_NEXT 0xD1
#define DIK_INSERT 0xD2
#define DIK_DELETE 0xD3
#define DIK_LWIN 0xDB
#define DIK_RWIN 0xDC
#define DIK_APPS 0xDD
#define DIK_POWER 0xDE
#define DIK_SLEEP 0xDF
#define DIK_WAKE 0xE3
#define DIK_WEBSEARCH 0xE5
#define DIK_WEBFAVORITES 0xE6
#define DIK_WEBREFRESH 0xE7
#define DIK_WEBSTOP 0xE8
#define DIK_WEBFORWARD 0xE9
#define DIK_WEBBACK 0xEA
#define DIK_MYCOMPUTER 0xEB
#define DIK_MAIL 0xEC
#define DIK_MEDIASELECT 0xED

// Alternate names for codes defined above; using both names of a pair in one switch gives a
// duplicate case.
#define DIK_BACKSPACE DIK_BACK
#define DIK_NUMPADSTAR DIK_MULTIPLY
#define DIK_LALT DIK_LMENU
#define DIK_CAPSLOCK DIK_CAPITAL
#define DIK_NUMPADMINUS DIK_SUBTRACT
#define DIK_NUMPADPLUS DIK_ADD
#define DIK_NUMPADPERIOD DIK_DECIMAL
#define DIK_NUMPADSLASH DIK_DIVIDE
#define DIK_RALT DIK_RMENU
#define DIK_UPARROW DIK_UP
#define DIK_PGUP DIK_PRIOR
#define DIK_LEFTARROW DIK_LEFT
#define DIK_RIGHTARROW DIK_RIGHT
#define DIK_DOWNARROW DIK_DOWN
#define DIK_PGDN DIK_NEXT
#define DIK_CIRCUMFLEX DIK_PREVTRACK
