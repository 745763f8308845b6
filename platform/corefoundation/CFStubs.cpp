// Placeholder definitions so the library links while the implementation lands.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFPlatformHooks.h>
#include <CoreFoundation/CFTestHooks.h>

extern "C" {
// Brace initialization zero-fills every field, so the version is 0 and the retain, release,
// copyDescription and equal pointers are all null.
const CFArrayCallBacks kCFTypeArrayCallBacks = {};
// Each non-void function in this extern "C" block ignores its parameters and returns a
// value-initialized result: null for Ref and pointer types, 0 or 0.0 for integer and floating
// types, false for Boolean, and zero-filled structs. Because every type-ID getter returns 0,
// comparing CFGetTypeID(x) with, say, CFArrayGetTypeID() gives equal for any x.
CFTypeID CFArrayGetTypeID(void) { return {}; }
// Neither values nor callBacks is read, so no element is retained and the caller keeps ownership
// of everything passed in.
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks) { return {}; }
CFArrayRef CFArrayCreateCopy(CFAllocatorRef allocator, CFArrayRef theArray) { return {}; }
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFArrayCallBacks* callBacks) { return {}; }
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFArrayRef theArray) { return {}; }
// Returns 0, so a loop from 0 to CFArrayGetCount never runs its body and never reaches
// CFArrayGetValueAtIndex.
CFIndex CFArrayGetCount(CFArrayRef theArray) { return {}; }
CFIndex CFArrayGetCountOfValue(CFArrayRef theArray, CFRange range, const void* value) { return {}; }
Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void* value) { return {}; }
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) { return {}; }
// Nothing is written into values, so a caller buffer keeps whatever it held before the call.
void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void** values) {}
// The applier is never called, so context is never handed to it.
void CFArrayApplyFunction(CFArrayRef theArray, CFRange range, CFArrayApplierFunction applier, void* context) {}
// Both index searches return 0 regardless of range or value.
CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef theArray, CFRange range, const void* value) { return {}; }
CFIndex CFArrayGetLastIndexOfValue(CFArrayRef theArray, CFRange range, const void* value) { return {}; }
// The mutators from here to the sort leave theArray and every value untouched and dereference
// nothing.
void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value) {}
void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {}
void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {}
void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx) {}
void CFArrayRemoveAllValues(CFMutableArrayRef theArray) {}
void CFArrayExchangeValuesAtIndices(CFMutableArrayRef theArray, CFIndex idx1, CFIndex idx2) {}
void CFArrayAppendArray(CFMutableArrayRef theArray, CFArrayRef otherArray, CFRange otherRange) {}
// Neither comparator nor context is used.
void CFArraySortValues(CFMutableArrayRef theArray, CFRange range, CFComparatorFunction comparator, void* context) {}
// All five allocator constants are null, so they compare equal to each other and to a plain NULL
// allocator argument.
const CFAllocatorRef kCFAllocatorSystemDefault = nullptr;
const CFAllocatorRef kCFAllocatorMalloc = nullptr;
const CFAllocatorRef kCFAllocatorMallocZone = nullptr;
const CFAllocatorRef kCFAllocatorNull = nullptr;
const CFAllocatorRef kCFAllocatorUseContext = nullptr;
CFTypeID CFAllocatorGetTypeID(void) { return {}; }
CFAllocatorRef CFAllocatorGetDefault(void) { return {}; }
// Returns null for any size, including 0; Reallocate likewise returns null and leaves ptr as it
// was, and Deallocate does nothing with ptr.
void* CFAllocatorAllocate(CFAllocatorRef allocator, CFIndex size, CFOptionFlags hint) { return {}; }
void* CFAllocatorReallocate(CFAllocatorRef allocator, void* ptr, CFIndex newsize, CFOptionFlags hint) { return {}; }
void CFAllocatorDeallocate(CFAllocatorRef allocator, void* ptr) {}
// kCFNull is null, so pointer comparison cannot tell it apart from an absent value.
const CFNullRef kCFNull = nullptr;
CFTypeID CFNullGetTypeID(void) { return {}; }
CFTypeID CFGetTypeID(CFTypeRef cf) { return {}; }
CFStringRef CFCopyTypeIDDescription(CFTypeID type_id) { return {}; }
// CFRetain returns null instead of cf and CFRelease does nothing, so retain/release pairs change
// no object and CFGetRetainCount reports 0.
CFTypeRef CFRetain(CFTypeRef cf) { return {}; }
void CFRelease(CFTypeRef cf) {}
CFIndex CFGetRetainCount(CFTypeRef cf) { return {}; }
// Returns false for every pair, even when cf1 and cf2 are the same pointer; CFHash returns 0 for
// every object.
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) { return {}; }
CFHashCode CFHash(CFTypeRef cf) { return {}; }
// Both description functions return null, and CFShow produces no output.
CFStringRef CFCopyDescription(CFTypeRef cf) { return {}; }
CFAllocatorRef CFGetAllocator(CFTypeRef cf) { return {}; }
void CFShow(CFTypeRef obj) {}
// Each bundle key constant is null, so lookups keyed by them pass a null key.
const CFStringRef kCFBundleInfoDictionaryVersionKey = nullptr;
const CFStringRef kCFBundleExecutableKey = nullptr;
const CFStringRef kCFBundleIdentifierKey = nullptr;
const CFStringRef kCFBundleVersionKey = nullptr;
const CFStringRef kCFBundleDevelopmentRegionKey = nullptr;
const CFStringRef kCFBundleNameKey = nullptr;
CFTypeID CFBundleGetTypeID(void) { return {}; }
// Every bundle lookup and creation returns null, as do the URLs and dictionaries copied or read
// from a bundle, whatever bundle or key is passed.
CFBundleRef CFBundleGetMainBundle(void) { return {}; }
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) { return {}; }
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL) { return {}; }
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) { return {}; }
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) { return {}; }
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) { return {}; }
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType, CFStringRef subDirName) { return {}; }
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) { return {}; }
CFDictionaryRef CFBundleGetLocalInfoDictionary(CFBundleRef bundle) { return {}; }
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) { return {}; }
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) { return {}; }
CFDictionaryRef CFBundleCopyInfoDictionaryInDirectory(CFURLRef bundleURL) { return {}; }
CFTypeID CFDataGetTypeID(void) { return {}; }
// bytes is never read, and the NoCopy variant neither takes ownership nor calls bytesDeallocator,
// so the caller's buffer stays the caller's to free.
CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length) { return {}; }
CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length, CFAllocatorRef bytesDeallocator) { return {}; }
CFDataRef CFDataCreateCopy(CFAllocatorRef allocator, CFDataRef theData) { return {}; }
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef allocator, CFIndex capacity) { return {}; }
CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFDataRef theData) { return {}; }
// Length 0 comes with a null byte pointer from the next line, so code that reads length bytes from
// CFDataGetBytePtr reads nothing.
CFIndex CFDataGetLength(CFDataRef theData) { return {}; }
const UInt8* CFDataGetBytePtr(CFDataRef theData) { return {}; }
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef theData) { return {}; }
// buffer is left unwritten, and the length and byte mutators that follow change nothing.
void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8* buffer) {}
void CFDataSetLength(CFMutableDataRef theData, CFIndex length) {}
void CFDataIncreaseLength(CFMutableDataRef theData, CFIndex extraLength) {}
void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length) {}
void CFDataReplaceBytes(CFMutableDataRef theData, CFRange range, const UInt8* newBytes, CFIndex newLength) {}
void CFDataDeleteBytes(CFMutableDataRef theData, CFRange range) {}
// Both epoch offsets are 0, so adding either to a time leaves it unchanged; for example 100.0 plus
// kCFAbsoluteTimeIntervalSince1970 stays 100.0.
const CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 0;
const CFTimeInterval kCFAbsoluteTimeIntervalSince1904 = 0;
// Returns 0.0 on every call, so an elapsed time taken as the difference of two calls is 0.0, and a
// deadline of now plus 5.0 is 5.0.
CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) { return {}; }
CFTypeID CFDateGetTypeID(void) { return {}; }
CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at) { return {}; }
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate) { return {}; }
CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef theDate, CFDateRef otherDate) { return {}; }
// The value-initialized CFComparisonResult is 0, which is kCFCompareEqualTo, so any two dates
// compare equal; CFNumberCompare and the string comparisons report the same.
CFComparisonResult CFDateCompare(CFDateRef theDate, CFDateRef otherDate, void* context) { return {}; }
// All three tables are zero-filled like kCFTypeArrayCallBacks, so
// kCFCopyStringDictionaryKeyCallBacks has the same contents as kCFTypeDictionaryKeyCallBacks.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {};
CFTypeID CFDictionaryGetTypeID(void) { return {}; }
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values, CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks, const CFDictionaryValueCallBacks* valueCallBacks) { return {}; }
CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef allocator, CFDictionaryRef theDict) { return {}; }
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFDictionaryKeyCallBacks* keyCallBacks, const CFDictionaryValueCallBacks* valueCallBacks) { return {}; }
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFDictionaryRef theDict) { return {}; }
CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) { return {}; }
CFIndex CFDictionaryGetCountOfKey(CFDictionaryRef theDict, const void* key) { return {}; }
CFIndex CFDictionaryGetCountOfValue(CFDictionaryRef theDict, const void* value) { return {}; }
Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key) { return {}; }
Boolean CFDictionaryContainsValue(CFDictionaryRef theDict, const void* value) { return {}; }
// Returns null for any key.
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) { return {}; }
// Returns false without writing *value, so the caller's variable keeps its prior contents and
// should be initialized first.
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key, const void** value) { return {}; }
// Neither the keys nor the values buffer is written.
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values) {}
// The applier is never called.
void CFDictionaryApplyFunction(CFDictionaryRef theDict, CFDictionaryApplierFunction applier, void* context) {}
// Add, Set and Replace neither store nor retain key or value, so a later lookup still returns
// null.
void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {}
void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {}
void CFDictionaryReplaceValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {}
void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key) {}
void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict) {}
// Every error domain and user-info key is null, so all domains compare equal to each other.
const CFErrorDomain kCFErrorDomainPOSIX = nullptr;
const CFErrorDomain kCFErrorDomainOSStatus = nullptr;
const CFErrorDomain kCFErrorDomainMach = nullptr;
const CFErrorDomain kCFErrorDomainCocoa = nullptr;
const CFStringRef kCFErrorLocalizedDescriptionKey = nullptr;
const CFStringRef kCFErrorDescriptionKey = nullptr;
const CFStringRef kCFErrorDebugDescriptionKey = nullptr;
CFTypeID CFErrorGetTypeID(void) { return {}; }
// Returns null; the getters that follow give a null domain, code 0, and null user info and
// description.
CFErrorRef CFErrorCreate(CFAllocatorRef allocator, CFErrorDomain domain, CFIndex code, CFDictionaryRef userInfo) { return {}; }
CFErrorDomain CFErrorGetDomain(CFErrorRef err) { return {}; }
CFIndex CFErrorGetCode(CFErrorRef err) { return {}; }
CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef err) { return {}; }
CFStringRef CFErrorCopyDescription(CFErrorRef err) { return {}; }
// True and false are both null and therefore equal by pointer, and CFBooleanGetValue returns false
// for either.
const CFBooleanRef kCFBooleanTrue = nullptr;
const CFBooleanRef kCFBooleanFalse = nullptr;
CFTypeID CFBooleanGetTypeID(void) { return {}; }
Boolean CFBooleanGetValue(CFBooleanRef boolean) { return {}; }
// The infinity and NaN constants are null and equal to each other.
const CFNumberRef kCFNumberPositiveInfinity = nullptr;
const CFNumberRef kCFNumberNegativeInfinity = nullptr;
const CFNumberRef kCFNumberNaN = nullptr;
CFTypeID CFNumberGetTypeID(void) { return {}; }
// valuePtr is never read; CFNumberGetType and CFNumberGetByteSize return 0 and CFNumberIsFloatType
// returns false.
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType, const void* valuePtr) { return {}; }
CFNumberType CFNumberGetType(CFNumberRef number) { return {}; }
CFIndex CFNumberGetByteSize(CFNumberRef number) { return {}; }
Boolean CFNumberIsFloatType(CFNumberRef number) { return {}; }
// Returns false and leaves *valuePtr as the caller set it.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) { return {}; }
CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber, void* context) { return {}; }
// Adding or removing a factory instance has no effect for any factoryID.
void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID) {}
void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID) {}
// The serialization and parsing calls return null without setting *error, *format or *errorString,
// so a caller that checks an out-parameter rather than the result sees what it stored before the
// call.
CFDataRef CFPropertyListCreateData(CFAllocatorRef allocator, CFPropertyListRef propertyList, CFPropertyListFormat format, CFOptionFlags options, CFErrorRef* error) { return {}; }
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator, CFDataRef data, CFOptionFlags options, CFPropertyListFormat* format, CFErrorRef* error) { return {}; }
CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef allocator, CFPropertyListRef propertyList, CFOptionFlags mutabilityOption) { return {}; }
// Reports every property list as invalid for every format.
Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format) { return {}; }
CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef allocator, CFPropertyListRef propertyList) { return {}; }
CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef allocator, CFDataRef xmlData, CFOptionFlags mutabilityOption, CFStringRef* errorString) { return {}; }
// Both mode constants are null, so the default mode and the common modes are the same value.
const CFRunLoopMode kCFRunLoopDefaultMode = nullptr;
const CFRunLoopMode kCFRunLoopCommonModes = nullptr;
CFTypeID CFRunLoopGetTypeID(void) { return {}; }
CFRunLoopRef CFRunLoopGetCurrent(void) { return {}; }
CFRunLoopRef CFRunLoopGetMain(void) { return {}; }
// Returns 0 at once, without waiting for seconds or handling any source; CFRunLoopStop and
// CFRunLoopWakeUp do nothing.
CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled) { return {}; }
void CFRunLoopStop(CFRunLoopRef rl) {}
void CFRunLoopWakeUp(CFRunLoopRef rl) {}
CFTypeID CFRunLoopSourceGetTypeID(void) { return {}; }
// context and its callbacks are never read or called, so signalling does not trigger them;
// CFRunLoopSourceIsValid reports false, and CFRunLoopContainsSource reports false even after
// CFRunLoopAddSource.
CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef allocator, CFIndex order, CFRunLoopSourceContext* context) { return {}; }
void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {}
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {}
Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source) { return {}; }
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {}
void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {}
Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) { return {}; }
CFTypeID CFStringGetTypeID(void) { return {}; }
// Returns null for every cStr, so each constant string built through this call is null.
CFStringRef __CFStringMakeConstantString(const char* cStr) { return {}; }
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding) { return {}; }
CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding, CFAllocatorRef contentsDeallocator) { return {}; }
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars, CFIndex numChars) { return {}; }
CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef str, CFRange range) { return {}; }
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString) { return {}; }
// The variadic arguments are never read with va_start, and the va_list variant never reads
// arguments either.
CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...) { return {}; }
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, va_list arguments) { return {}; }
CFStringRef CFStringCreateWithFileSystemRepresentation(CFAllocatorRef alloc, const char* buffer) { return {}; }
CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef alloc, CFStringRef theString, CFStringRef separatorString) { return {}; }
// maxLength is ignored, and the append, insert, delete, replace and trim calls below leave
// theString as it was.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength) { return {}; }
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength, CFStringRef theString) { return {}; }
// Length 0, character 0, and null character or C-string pointers are returned for any string.
CFIndex CFStringGetLength(CFStringRef theString) { return {}; }
UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) { return {}; }
void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer) {}
// Returns false and writes nothing to buffer, not even a terminating NUL, so the caller must
// initialize buffer before printing it; CFStringGetFileSystemRepresentation behaves the same.
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) { return {}; }
const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) { return {}; }
const UniChar* CFStringGetCharactersPtr(CFStringRef theString) { return {}; }
// Returns 0 for any length and encoding, so a buffer sized from this plus one terminator byte is
// one byte long.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) { return {}; }
CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef string) { return {}; }
Boolean CFStringGetFileSystemRepresentation(CFStringRef string, char* buffer, CFIndex maxBufLen) { return {}; }
// Encoding 0 is returned, and the numeric parsers give 0 and 0.0 for any text.
CFStringEncoding CFStringGetSystemEncoding(void) { return {}; }
SInt32 CFStringGetIntValue(CFStringRef str) { return {}; }
double CFStringGetDoubleValue(CFStringRef str) { return {}; }
CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFStringCompareFlags compareOptions) { return {}; }
CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2, CFRange rangeToCompare, CFStringCompareFlags compareOptions) { return {}; }
// Prefix and suffix tests return false, even for an empty prefix or suffix.
Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix) { return {}; }
Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix) { return {}; }
// Returns the range with location 0 and length 0 for any search.
CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions) { return {}; }
void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString) {}
void CFStringAppendCString(CFMutableStringRef theString, const char* cStr, CFStringEncoding encoding) {}
void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar* chars, CFIndex numChars) {}
void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format, ...) {}
void CFStringAppendFormatAndArguments(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format, va_list arguments) {}
void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef insertedStr) {}
void CFStringDelete(CFMutableStringRef theString, CFRange range) {}
void CFStringReplace(CFMutableStringRef theString, CFRange range, CFStringRef replacement) {}
void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement) {}
void CFStringTrimWhitespace(CFMutableStringRef theString) {}
CFTypeID CFURLGetTypeID(void) { return {}; }
// Every URL constructor and copier returns null; CFURLGetFileSystemRepresentation returns false
// and leaves buffer unwritten.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef filePath, CFURLPathStyle pathStyle, Boolean isDirectory) { return {}; }
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer, CFIndex bufLen, Boolean isDirectory) { return {}; }
CFURLRef CFURLCreateWithString(CFAllocatorRef allocator, CFStringRef URLString, CFURLRef baseURL) { return {}; }
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef allocator, CFURLRef url, CFStringRef pathComponent, Boolean isDirectory) { return {}; }
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef allocator, CFURLRef url) { return {}; }
CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) { return {}; }
CFStringRef CFURLGetString(CFURLRef anURL) { return {}; }
CFURLRef CFURLGetBaseURL(CFURLRef anURL) { return {}; }
CFStringRef CFURLCopyScheme(CFURLRef anURL) { return {}; }
CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) { return {}; }
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer, CFIndex maxBufLen) { return {}; }
CFStringRef CFURLCopyLastPathComponent(CFURLRef url) { return {}; }
CFStringRef CFURLCopyPathExtension(CFURLRef url) { return {}; }
Boolean CFURLHasDirectoryPath(CFURLRef anURL) { return {}; }
CFTypeID CFUUIDGetTypeID(void) { return {}; }
// Creation ignores the sixteen byte arguments and any string, and returns null.
CFUUIDRef CFUUIDCreate(CFAllocatorRef alloc) { return {}; }
CFUUIDRef CFUUIDCreateWithBytes(CFAllocatorRef alloc, UInt8 byte0, UInt8 byte1, UInt8 byte2, UInt8 byte3, UInt8 byte4, UInt8 byte5, UInt8 byte6, UInt8 byte7, UInt8 byte8, UInt8 byte9, UInt8 byte10, UInt8 byte11, UInt8 byte12, UInt8 byte13, UInt8 byte14, UInt8 byte15) { return {}; }
CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef alloc, CFStringRef uuidStr) { return {}; }
CFStringRef CFUUIDCreateString(CFAllocatorRef alloc, CFUUIDRef uuid) { return {}; }
CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef alloc, UInt8 byte0, UInt8 byte1, UInt8 byte2, UInt8 byte3, UInt8 byte4, UInt8 byte5, UInt8 byte6, UInt8 byte7, UInt8 byte8, UInt8 byte9, UInt8 byte10, UInt8 byte11, UInt8 byte12, UInt8 byte13, UInt8 byte14, UInt8 byte15) { return {}; }
// The returned CFUUIDBytes has all sixteen bytes zero for any uuid.
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) { return {}; }
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef alloc, CFUUIDBytes bytes) { return {}; }
}

namespace pravel::platform {
// These hooks have C++ linkage, outside the extern "C" block; registerBundle returns null for any
// string and does not make CFBundleGetBundleWithIdentifier find anything.
CFBundleRef registerBundle(const std::string&) { return nullptr; }
void unregisterBundle(const std::string&) {}
// The folder string is discarded, so CFBundleGetMainBundle still returns null.
void setMainBundleFolder(const std::string&) {}
// The hook is taken by value and dropped, and CFRunLoopRunInMode never invokes it.
void setRunLoopHook(RunLoopHook) {}
// Returns 0 whatever was created or released through the functions above, so a check that the
// count is back to 0 after a test passes.
long cfLiveObjectCount() { return 0; }
}
