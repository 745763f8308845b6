// Reference counting and the ownership rules of containers.
#include "CFTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace cftest;

TEST(CFOwnership, CreateAndCopyReturnOwnedReferencesAndReleaseFreesAtZero)
{
    // The count starts now, so objects created below count until they are freed.
    LeakCheck leaks;
    CFStringRef s = CFStringCreateWithCString(nullptr, "abc", kCFStringEncodingUTF8);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    // The mutable copy below is a separate object with its own single reference.
    CFStringRef copy = CFStringCreateCopy(nullptr, s); // immutable: the same object, one more reference
    EXPECT_EQ(CFGetRetainCount(copy), 2);
    CFMutableStringRef mutableCopy = CFStringCreateMutableCopy(nullptr, 0, s);
    EXPECT_EQ(CFGetRetainCount(mutableCopy), 1);
    EXPECT_NE(static_cast<CFTypeRef>(mutableCopy), static_cast<CFTypeRef>(s));
    // Two live objects: s, which copy shares, and mutableCopy.
    EXPECT_EQ(leaks.leaked(), 2);
    // CFRetain returns its argument and raises s to three references: the original, the copy and
    // this retain, which the three releases below balance.
    EXPECT_EQ(CFRetain(s), static_cast<CFTypeRef>(s));
    CFRelease(s);
    CFRelease(s);
    CFRelease(copy);
    CFRelease(mutableCopy);
    // Once every reference is released, both objects are freed and the net count is back to zero.
    EXPECT_EQ(leaks.leaked(), 0);
}

TEST(CFOwnership, ConstantsAreNeverFreed)
{
    LeakCheck leaks;
    // CFSTR with the same literal yields the same object, and so does
    // __CFStringMakeConstantString.
    CFStringRef constant = CFSTR("constant text");
    EXPECT_EQ(constant, CFSTR("constant text"));
    EXPECT_EQ(constant, __CFStringMakeConstantString("constant text"));
    // Releasing a constant has no effect, so it still reads back after five releases.
    for (int i = 0; i < 5; ++i)
        CFRelease(constant);
    CFRelease(kCFBooleanTrue);
    EXPECT_EQ(text(constant), "constant text");
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    // Constants never enter the live count.
    EXPECT_EQ(leaks.leaked(), 0);
}

TEST(CFOwnership, ContainersWithTypeCallBacksRetainAndReleaseTheirValues)
{
    LeakCheck leaks;
    {
        auto value = str("value");
        auto key = str("key");
        // kCFTypeArrayCallBacks make the array retain each value it stores and release it on
        // removal.
        Ref<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        CFArrayAppendValue(array, value);
        CFArrayInsertValueAtIndex(array, 0, value);
        // The Ref holds one reference and each of the two array slots holds another.
        EXPECT_EQ(CFGetRetainCount(value), 3);

        Ref<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        CFDictionarySetValue(dict, key, value);
        EXPECT_EQ(CFGetRetainCount(key), 2);
        // The dictionary retains both the key and the value it stores.
        EXPECT_EQ(CFGetRetainCount(value), 4);
        // Setting the value a key already holds leaves the count as it was.
        CFDictionarySetValue(dict, key, value); // same value again: no change
        EXPECT_EQ(CFGetRetainCount(value), 4);

        {
            Ref<CFArrayRef> copy(CFArrayCreateCopy(nullptr, array));
            Ref<CFDictionaryRef> dictCopy(CFDictionaryCreateCopy(nullptr, dict));
            // Copies retain every element: two from the array copy and one from the dictionary
            // copy, so 4 becomes 7.
            EXPECT_EQ(CFGetRetainCount(value), 7);
            EXPECT_TRUE(CFEqual(copy, array));
            EXPECT_TRUE(CFEqual(dictCopy, dict));
        }
        // The copies released their values when their Refs left the inner scope.
        EXPECT_EQ(CFGetRetainCount(value), 4);

        CFArrayRemoveValueAtIndex(array, 0);
        // Removing one slot and overwriting the other with key drops value by two and adds one to
        // key.
        CFArraySetValueAtIndex(array, 0, key);
        EXPECT_EQ(CFGetRetainCount(value), 2);
        CFDictionaryRemoveValue(dict, key);
        EXPECT_EQ(CFGetRetainCount(value), 1);
        // The dictionary released its key on removal, leaving the Ref and the array slot.
        EXPECT_EQ(CFGetRetainCount(key), 2); // held by the array now

        // A container freed with values in it releases them.
        CFDictionarySetValue(dict, key, value);
        // These entries are left in place, so the leak check after the block shows that freeing a
        // container releases its contents.
        CFArrayAppendValue(array, value);
    }
    EXPECT_EQ(leaks.leaked(), 0);
}

TEST(CFOwnership, DictionaryWithoutCallBacksNeitherRetainsNorComparesByContent)
{
    auto key = str("nam");
    auto sameText = str("nam");
    auto value = str("value");
    // Null callbacks store raw pointers: no retain, and keys match by address only.
    Ref<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr));
    CFDictionarySetValue(dict, key, value);
    EXPECT_EQ(CFGetRetainCount(key), 1);
    EXPECT_EQ(CFGetRetainCount(value), 1);
    EXPECT_EQ(CFDictionaryGetValue(dict, key), static_cast<const void*>(value.get()));
    // sameText has the same characters as key but is a different object, so the lookup misses.
    EXPECT_EQ(CFDictionaryGetValue(dict, sameText), nullptr); // keys are compared by address
    EXPECT_FALSE(CFDictionaryContainsKey(dict, sameText));

    // Plain integers as keys and values work too.
    CFDictionarySetValue(dict, reinterpret_cast<const void*>(7), reinterpret_cast<const void*>(42));
    // The stored pointers are returned as given, so small integers round-trip as keys and values.
    EXPECT_EQ(CFDictionaryGetValue(dict, reinterpret_cast<const void*>(7)), reinterpret_cast<const void*>(42));

    Ref<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, nullptr));
    CFArrayAppendValue(array, value);
    EXPECT_EQ(CFGetRetainCount(value), 1);
    // An array with null callbacks also matches by pointer, so a different string with the same
    // text is not found.
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(array, CFRangeMake(0, 1), sameText), kCFNotFound);
}

TEST(CFOwnership, CopyStringKeyCallBacksCopyMutableKeys)
{
    LeakCheck leaks;
    {
        Ref<CFMutableStringRef> key(CFStringCreateMutable(nullptr, 0));
        CFStringAppend(key, CFSTR("uid"));
        // The copy-string key callbacks store a copy of the key, so later edits to the caller's
        // string do not change the stored key.
        Ref<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        CFDictionarySetValue(dict, key, kCFBooleanTrue);
        CFStringAppend(key, CFSTR("-changed"));
        // The dictionary made its own copy instead of retaining key, so the count stays at 1.
        EXPECT_EQ(CFGetRetainCount(key), 1);
        EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("uid")), static_cast<const void*>(kCFBooleanTrue));
        // key now reads "uid-changed", which matches no stored key.
        EXPECT_FALSE(CFDictionaryContainsKey(dict, key));
    }
    EXPECT_EQ(leaks.leaked(), 0);
}

TEST(CFOwnership, DictionaryOperationsKeepTheirMeaningPastTheIndexThreshold)
{
    LeakCheck leaks;
    {
        Ref<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        // Each temporary key and number is released after the call, so the dictionary holds the
        // only reference to each.
        for (int i = 0; i < 100; ++i)
            CFDictionarySetValue(dict, str("key" + std::to_string(i)), number(kCFNumberIntType, i));
        // This removes the 50 even keys, leaving key1, key3 and so on up to key99.
        for (int i = 0; i < 100; i += 2)
            CFDictionaryRemoveValue(dict, str("key" + std::to_string(i)));
        // AddValue inserts only when the key is absent and ReplaceValue changes only keys that are
        // present, so neither call changes the 50 entries.
        CFDictionaryAddValue(dict, str("key1"), kCFBooleanFalse);      // exists: left alone
        CFDictionaryReplaceValue(dict, str("key0"), kCFBooleanFalse);  // absent: nothing added
        EXPECT_EQ(CFDictionaryGetCount(dict), 50);
        for (int i = 0; i < 100; ++i) {
            const void* value = nullptr;
            bool present = CFDictionaryGetValueIfPresent(dict, str("key" + std::to_string(i)), &value);
            // ASSERT stops at the first mismatch so the lookups that follow do not cascade
            // failures.
            ASSERT_EQ(present, i % 2 == 1) << i;
            if (present) {
                int n = -1;
                EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &n));
                EXPECT_EQ(n, i);
            }
        }
        std::vector<const void*> keys(50), values(50);
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        // The test requires keys in insertion order even after removals: key1 first and key99
        // last.
        EXPECT_EQ(text(static_cast<CFStringRef>(keys.front())), "key1");
        EXPECT_EQ(text(static_cast<CFStringRef>(keys.back())), "key99");
        Ref<CFMutableDictionaryRef> copy(CFDictionaryCreateMutableCopy(nullptr, 0, dict));
        EXPECT_TRUE(CFEqual(copy, dict));
        CFDictionarySetValue(copy, CFSTR("key1"), kCFBooleanTrue);
        // Dictionary equality compares the values too, not just the key sets.
        EXPECT_FALSE(CFEqual(copy, dict));
        CFDictionaryRemoveAllValues(copy);
        EXPECT_EQ(CFDictionaryGetCount(copy), 0);
    }
    EXPECT_EQ(leaks.leaked(), 0);
}

TEST(CFOwnership, WrongTypesAndBadIndexesAreRefusedQuietly)
{
    auto s = str("not an array");
    // Container functions given an object of another type return 0 or null instead of misreading
    // it.
    EXPECT_EQ(CFArrayGetCount(reinterpret_cast<CFArrayRef>(s.get())), 0);
    EXPECT_EQ(CFArrayGetValueAtIndex(reinterpret_cast<CFArrayRef>(s.get()), 0), nullptr);
    EXPECT_EQ(CFDictionaryGetValue(reinterpret_cast<CFDictionaryRef>(s.get()), CFSTR("x")), nullptr);
    char buffer[8];
    EXPECT_FALSE(CFStringGetCString(reinterpret_cast<CFStringRef>(kCFBooleanTrue), buffer, sizeof buffer, kCFStringEncodingUTF8));
    SInt32 n = 0;
    EXPECT_FALSE(CFNumberGetValue(reinterpret_cast<CFNumberRef>(s.get()), kCFNumberSInt32Type, &n));

    Ref<CFArrayRef> immutable(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    // A mutation through a cast on an immutable array is ignored.
    CFArrayAppendValue(const_cast<CFMutableArrayRef>(immutable.get()), s);
    EXPECT_EQ(CFArrayGetCount(immutable), 0);
    Ref<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(array, s);
    // Indexes past the count or below zero return null; the out-of-range remove and insert below
    // change nothing.
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);
    CFArrayRemoveValueAtIndex(array, 5);
    CFArrayInsertValueAtIndex(array, 3, s);
    EXPECT_EQ(CFArrayGetCount(array), 1);
    // A null argument is a no-op for retain and release, and gives type ID 0.
    CFRetain(nullptr);
    CFRelease(nullptr);
    EXPECT_EQ(CFGetTypeID(nullptr), 0u);
}

TEST(CFOwnership, RetainAndReleaseAreSafeFromManyThreads)
{
    LeakCheck leaks;
    // The main thread holds this single reference across all the workers.
    CFStringRef shared = CFStringCreateWithCString(nullptr, "shared between threads", kCFStringEncodingUTF8);
    constexpr int threads = 8, rounds = 20000;
    std::atomic<int> ready { 0 };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            // A spin barrier: each worker waits until all eight have started, so the retains and
            // releases really overlap.
            ++ready;
            while (ready.load() < threads) {
            }
            for (int i = 0; i < rounds; ++i) {
                CFRetain(shared);
                // Copying an immutable string adds a reference to the same object, so each round
                // raises the count by two and then drops it by two.
                CFStringRef copy = CFStringCreateCopy(nullptr, shared);
                CFRelease(shared);
                CFRelease(copy);
                // Objects made and freed on several threads at once.
                CFNumberRef n = CFNumberCreate(nullptr, kCFNumberIntType, &i);
                CFRelease(n);
            }
        });
    for (auto& w : workers)
        w.join();
    // Any lost increment or decrement would leave the count different from 1.
    EXPECT_EQ(CFGetRetainCount(shared), 1);
    CFRelease(shared);
    EXPECT_EQ(leaks.leaked(), 0);

    // The last release on another thread frees the object exactly once.
    LeakCheck handOver;
    // Each string gets two references, and one is released on each thread; whichever release comes
    // last must free the object, and the leak check confirms nothing survives.
    for (int i = 0; i < 200; ++i) {
        CFStringRef s = CFStringCreateWithCString(nullptr, "handed over", kCFStringEncodingUTF8);
        CFRetain(s);
        // The pointer is captured by value, so the thread needs nothing else from this scope.
        std::thread other([s] { CFRelease(s); });
        CFRelease(s);
        other.join();
    }
    EXPECT_EQ(handOver.leaked(), 0);
}
