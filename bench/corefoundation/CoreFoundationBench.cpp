// Costs of the calls the driver makes per property request and per protocol message.
#include <CoreFoundation/CoreFoundation.h>

#include <benchmark/benchmark.h>

namespace {

// The string is made once, outside the loop, so the loop times only the retain/release pair. With
// four threads, each thread runs the whole function with its own string.
void retainRelease(benchmark::State& state)
{
    CFStringRef s = CFStringCreateWithCString(nullptr, "shared", kCFStringEncodingUTF8);
    for (auto _ : state) {
        CFRetain(s);
        CFRelease(s);
    }
    CFRelease(s);
}
BENCHMARK(retainRelease)->Threads(1)->Threads(4);

// CFSTR yields a compile-time constant, so this times only fetching it.
void constantString(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CFSTR("OrbrookPravelDynamicDriver_UID"));
}
BENCHMARK(constantString);

// A device dictionary of the driver protocol: a dozen string keys.
void smallDictionaryLookup(benchmark::State& state)
{
    // The type callbacks make the dictionary retain its keys and values, so releasing each key
    // right after insertion leaves the dictionary as the key's only owner.
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const char* keys[] = { "name", "uid", "channels-in", "channels-out", "alive", "not-hidden", "format1", "format2", "format3", "format4", "format5", "format6" };
    for (const char* k : keys) {
        CFStringRef key = CFStringCreateWithCString(nullptr, k, kCFStringEncodingUTF8);
        CFDictionarySetValue(d, key, kCFBooleanTrue);
        CFRelease(key);
    }
    // Created separately from the inserted key, so the lookup must match it by hash and equality
    // rather than by pointer.
    CFStringRef probe = CFStringCreateWithCString(nullptr, "format6", kCFStringEncodingUTF8);
    for (auto _ : state)
        benchmark::DoNotOptimize(CFDictionaryGetValue(d, probe));
    CFRelease(probe);
    CFRelease(d);
}
BENCHMARK(smallDictionaryLookup);

void numberRoundTrip(benchmark::State& state)
{
    // Each iteration pays for one allocation, one read and one release; out is consumed after the
    // loop so the reads are kept.
    SInt32 in = 16, out = 0;
    for (auto _ : state) {
        CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &in);
        CFNumberGetValue(n, kCFNumberSInt32Type, &out);
        CFRelease(n);
    }
    benchmark::DoNotOptimize(out);
}
BENCHMARK(numberRoundTrip);

void deviceListRoundTrip(benchmark::State& state)
{
    // Sixteen device dictionaries. The array retains each one, so the local references are
    // released as soon as they are appended.
    CFMutableArrayRef devices = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (int i = 0; i < 16; ++i) {
        CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        CFStringRef name = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("PRAVEL Stream Mix %d"), i);
        CFDictionarySetValue(d, CFSTR("name"), name);
        CFDictionarySetValue(d, CFSTR("uid"), name);
        CFNumberRef channels = CFNumberCreate(nullptr, kCFNumberSInt32Type, &i);
        CFDictionarySetValue(d, CFSTR("channels-in"), channels);
        CFDictionarySetValue(d, CFSTR("alive"), kCFBooleanTrue);
        CFArrayAppendValue(devices, d);
        CFRelease(channels);
        CFRelease(name);
        CFRelease(d);
    }
    for (auto _ : state) {
        // A full serialise-and-parse round trip to XML, with both results released inside the loop
        // so memory stays flat.
        CFDataRef xml = CFPropertyListCreateData(nullptr, devices, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
        CFPropertyListRef back = CFPropertyListCreateWithData(nullptr, xml, kCFPropertyListImmutable, nullptr, nullptr);
        CFRelease(back);
        CFRelease(xml);
    }
    CFRelease(devices);
}
BENCHMARK(deviceListRoundTrip);

} // namespace
