/* The COM-style conventions of plug-in interfaces: result codes, interface ids and IUnknown. */
#ifndef PRAVEL_CFPLUGINCOM_H
#define PRAVEL_CFPLUGINCOM_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFUUID.h>

CF_EXTERN_C_BEGIN

typedef SInt32 HRESULT;
typedef UInt32 ULONG;
typedef void* LPVOID;
/* An interface id travels by value as the 16 UUID bytes, not as a pointer to them. */
typedef CFUUIDBytes REFIID;

/* Only the sign matters: S_FALSE (1) still counts as success, and every code with the top bit set,
   such as E_FAIL, counts as failure. */
#define SUCCEEDED(Status) ((HRESULT)(Status) >= 0)
#define FAILED(Status) ((HRESULT)(Status) < 0)

#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1
#define IS_ERROR(Status) ((unsigned long)(Status) >> 31 == SEVERITY_ERROR)
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
/* Bits 0-15 hold the code, 16-28 the facility and 31 the severity; MAKE_HRESULT(1, 0, 8) gives
   0x80000008, which is E_FAIL. */
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)
#define HRESULT_SEVERITY(hr) (((hr) >> 31) & 0x1)
#define MAKE_HRESULT(sev, fac, code) \
    ((HRESULT)(((unsigned long)(sev) << 31) | ((unsigned long)(fac) << 16) | ((unsigned long)(code))))

#define S_OK ((HRESULT)0x00000000L)
#define S_FALSE ((HRESULT)0x00000001L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_NOTIMPL ((HRESULT)0x80000001L)
#define E_OUTOFMEMORY ((HRESULT)0x80000002L)
#define E_INVALIDARG ((HRESULT)0x80000003L)
#define E_NOINTERFACE ((HRESULT)0x80000004L)
#define E_POINTER ((HRESULT)0x80000005L)
#define E_HANDLE ((HRESULT)0x80000006L)
#define E_ABORT ((HRESULT)0x80000007L)
#define E_FAIL ((HRESULT)0x80000008L)
#define E_ACCESSDENIED ((HRESULT)0x80000009L)

/* 00000000-0000-0000-C000-000000000046 */
#define IUnknownUUID \
    CFUUIDGetConstantUUIDWithBytes(kCFAllocatorSystemDefault, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, \
                                   0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

/* Placing these four members first, in this order, in an interface vtable lets a pointer to that
   interface be called through IUnknownVTbl for QueryInterface, AddRef and Release. */
#define IUNKNOWN_C_GUTS \
    void* _reserved; \
    HRESULT (*QueryInterface)(void* thisPointer, REFIID iid, LPVOID* ppv); \
    ULONG (*AddRef)(void* thisPointer); \
    ULONG (*Release)(void* thisPointer)

typedef struct IUnknownVTbl {
    IUNKNOWN_C_GUTS;
} IUnknownVTbl;

CF_EXTERN_C_END

#endif
