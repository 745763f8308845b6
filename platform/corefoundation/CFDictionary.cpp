// Dictionaries: entries in insertion order with their key hashes; a hash index only once they grow,
// so the small dictionaries of the driver protocol are a short scan.
#include "CFInternal.h"

#include <unordered_map>

using namespace pravel::cf;

namespace pravel::cf {
namespace {

// Stores pairs in a vector of entries that keeps insertion order and caches each key's hash, and
// uses per-dictionary callbacks to retain, release, compare, hash and describe keys and values.
// Lookups scan the vector until it holds more than kIndexThreshold entries; from then on an
// unordered multimap from hash to vector position is kept and searched instead. add appends and
// extends the index, while remove erases from the middle and rebuilds the index because later
// positions shift. One type serves both mutable and immutable dictionaries: asMutableDictionary
// refuses writes to ones created immutable, and copies rebuild their entries under the source's
// callbacks.
void finalizeDictionary(__CFObject* o);
bool equalDictionaries(const __CFObject* a, const __CFObject* b);
CFHashCode hashDictionary(const __CFObject* o);
std::string describeDictionary(const __CFObject* o);
const Class dictionaryClass { kTypeIDDictionary, "CFDictionary", finalizeDictionary, equalDictionaries, hashDictionary, describeDictionary };

const void* retainType(CFAllocatorRef, const void* value) { return CFRetain(value); }
void releaseType(CFAllocatorRef, const void* value) { CFRelease(value); }
// String keys are stored as the copy CFStringCreateCopy makes, so later changes to the caller's
// string object do not reach the stored key; any other key is retained.
const void* copyStringKey(CFAllocatorRef allocator, const void* value)
{
    if (CFGetTypeID(value) == kTypeIDString)
        return CFStringCreateCopy(allocator, static_cast<CFStringRef>(value));
    return CFRetain(value);
}

// The index exists only above 16 entries: adding the 17th entry builds it, and dropping back to 16
// clears it.
constexpr size_t kIndexThreshold = 16;

} // namespace
} // namespace pravel::cf

extern "C" {
// Each table lists version 0, then retain, release, describe, equal and (for keys) hash. The
// copy-string table differs only in its retain slot.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = { 0, retainType, releaseType, CFCopyDescription, CFEqual, CFHash };
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = { 0, copyStringKey, releaseType, CFCopyDescription, CFEqual, CFHash };
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = { 0, retainType, releaseType, CFCopyDescription, CFEqual };
}

struct __CFDictionary : __CFObject {
    struct Entry {
        const void* key;
        const void* value;
        // The hash is cached at insertion so that rebuildIndex and copyOf can reuse it without
        // calling the hash callback again.
        CFHashCode hash;
    };

    // The callbacks are copied by value, so the caller's struct need not outlive the dictionary. A
    // null pointer gives all-null callbacks: no retain or release, pointer equality and pointer
    // hashing.
    CFDictionaryKeyCallBacks keyCallBacks;
    CFDictionaryValueCallBacks valueCallBacks;
    std::vector<Entry> entries;
    // Every path that changes the entry count keeps this rule: the index is non-empty exactly when
    // there are more than kIndexThreshold entries, and find relies on it.
    std::unordered_multimap<CFHashCode, size_t> index; // kept only above kIndexThreshold entries
    bool isMutable;

    __CFDictionary(const CFDictionaryKeyCallBacks* k, const CFDictionaryValueCallBacks* v, bool m)
        : __CFObject(&dictionaryClass)
        , keyCallBacks(k != nullptr ? *k : CFDictionaryKeyCallBacks {})
        , valueCallBacks(v != nullptr ? *v : CFDictionaryValueCallBacks {})
        , isMutable(m)
    {
    }

    ~__CFDictionary() { clear(); }

    CFHashCode hashKey(const void* key) const
    {
        return keyCallBacks.hash != nullptr ? keyCallBacks.hash(key) : static_cast<CFHashCode>(reinterpret_cast<uintptr_t>(key));
    }
    // Pointer identity is checked before calling the equal callback, so a key always matches
    // itself.
    bool keysEqual(const void* a, const void* b) const { return a == b || (keyCallBacks.equal != nullptr && keyCallBacks.equal(a, b)); }
    bool valuesEqual(const void* a, const void* b) const { return a == b || (valueCallBacks.equal != nullptr && valueCallBacks.equal(a, b)); }
    const void* retainKey(const void* k) const { return keyCallBacks.retain != nullptr ? keyCallBacks.retain(nullptr, k) : k; }
    const void* retainValue(const void* v) const { return valueCallBacks.retain != nullptr ? valueCallBacks.retain(nullptr, v) : v; }
    void releaseKey(const void* k) const
    {
        if (keyCallBacks.release != nullptr)
            keyCallBacks.release(nullptr, k);
    }
    void releaseValue(const void* v) const
    {
        if (valueCallBacks.release != nullptr)
            valueCallBacks.release(nullptr, v);
    }

    // Cached hashes are compared before the equal callback runs. The pointer returned points into
    // the vector, so any add or remove invalidates it.
    const Entry* find(const void* key) const
    {
        const CFHashCode h = hashKey(key);
        if (index.empty()) {
            for (const auto& e : entries)
                if (e.hash == h && keysEqual(e.key, key))
                    return &e;
            return nullptr;
        }
        auto range = index.equal_range(h);
        for (auto it = range.first; it != range.second; ++it)
            if (keysEqual(entries[it->second].key, key))
                return &entries[it->second];
        return nullptr;
    }
    Entry* find(const void* key) { return const_cast<Entry*>(static_cast<const __CFDictionary*>(this)->find(key)); }

    void rebuildIndex()
    {
        index.clear();
        if (entries.size() > kIndexThreshold)
            for (size_t i = 0; i < entries.size(); ++i)
                index.emplace(entries[i].hash, i);
    }

    // No duplicate check is made here; every caller calls find first. The hash is taken from the
    // retained key, which for copyStringKey is the copy.
    void add(const void* key, const void* value)
    {
        const void* k = retainKey(key);
        entries.push_back({ k, retainValue(value), hashKey(k) });
        if (!index.empty())
            index.emplace(entries.back().hash, entries.size() - 1);
        else if (entries.size() > kIndexThreshold)
            rebuildIndex();
    }

    void replace(Entry* e, const void* value)
    {
        const void* old = e->value;
        // The new value is retained before the old one is released, so replacing a value with
        // itself never releases it first.
        e->value = retainValue(value);
        releaseValue(old);
    }

    void remove(const void* key)
    {
        Entry* e = find(key);
        if (e == nullptr)
            return;
        // The entry is copied before the erase because e points into the vector. The releases run
        // last, once the vector and index are consistent again.
        Entry removed = *e;
        entries.erase(entries.begin() + (e - entries.data()));
        rebuildIndex();
        releaseKey(removed.key);
        releaseValue(removed.value);
    }

    void clear()
    {
        // The entries are swapped out first, so the dictionary is already empty when the release
        // callbacks run.
        std::vector<Entry> old;
        old.swap(entries);
        index.clear();
        for (const auto& e : old) {
            releaseKey(e.key);
            releaseValue(e.value);
        }
    }
};

namespace pravel::cf {
namespace {

void finalizeDictionary(__CFObject* o) { delete static_cast<__CFDictionary*>(o); }

// Two dictionaries are equal when they have the same count and every key of x is found in y with a
// value equal under x's value callback.
bool equalDictionaries(const __CFObject* a, const __CFObject* b)
{
    const auto* x = static_cast<const __CFDictionary*>(a);
    const auto* y = static_cast<const __CFDictionary*>(b);
    if (x->entries.size() != y->entries.size())
        return false;
    for (const auto& e : x->entries) {
        const auto* other = y->find(e.key);
        if (other == nullptr || !x->valuesEqual(e.value, other->value))
            return false;
    }
    return true;
}

// The hash is just the count, which stays consistent with equality because equal dictionaries have
// equal counts.
CFHashCode hashDictionary(const __CFObject* o) { return static_cast<const __CFDictionary*>(o)->entries.size(); }

// The description string the callback returns is released once its text is taken. Without a
// callback, the item's pointer is printed.
std::string describeItem(const void* item, CFDictionaryCopyDescriptionCallBack describeFn)
{
    if (describeFn != nullptr) {
        CFStringRef d = describeFn(item);
        std::string text = stringText(d);
        CFRelease(d);
        return text;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%p", item);
    return text;
}

std::string describeDictionary(const __CFObject* o)
{
    const auto* d = static_cast<const __CFDictionary*>(o);
    std::string out = "{\n";
    for (const auto& e : d->entries) {
        std::string value = describeItem(e.value, d->valueCallBacks.copyDescription);
        std::string indented;
        // Each newline in a nested description gets four more spaces, so a dictionary inside a
        // dictionary is indented one level deeper.
        for (char c : value) {
            indented.push_back(c);
            if (c == '\n')
                indented += "    ";
        }
        out += "    " + describeItem(e.key, d->keyCallBacks.copyDescription) + " = " + indented + ";\n";
    }
    return out + "}";
}

const __CFDictionary* asDictionary(CFTypeRef cf) { return as<__CFDictionary>(cf, kTypeIDDictionary); }
__CFDictionary* asMutableDictionary(CFTypeRef cf)
{
    auto* d = asMutable<__CFDictionary>(cf, kTypeIDDictionary);
    return (d != nullptr && d->isMutable) ? d : nullptr;
}

// The copy reuses the source's cached hashes and runs its retain callbacks, so under
// kCFCopyStringDictionaryKeyCallBacks each string key is copied again.
__CFDictionary* copyOf(const __CFDictionary* source, bool isMutable)
{
    auto* d = new __CFDictionary(&source->keyCallBacks, &source->valueCallBacks, isMutable);
    d->entries.reserve(source->entries.size());
    for (const auto& e : source->entries)
        d->entries.push_back({ d->retainKey(e.key), d->retainValue(e.value), e.hash });
    d->rebuildIndex();
    return d;
}

} // namespace
} // namespace pravel::cf

extern "C" {

CFTypeID CFDictionaryGetTypeID(void) { return kTypeIDDictionary; }

// With duplicate keys the later value wins, while the first key keeps its slot: keys {a,b,a} with
// values {1,2,3} give a = 3 and b = 2, in that order.
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
    const CFDictionaryKeyCallBacks* keyCallBacks, const CFDictionaryValueCallBacks* valueCallBacks)
{
    if (numValues < 0 || (numValues > 0 && (keys == nullptr || values == nullptr)))
        return nullptr;
    auto* d = new __CFDictionary(keyCallBacks, valueCallBacks, false);
    for (CFIndex i = 0; i < numValues; ++i) {
        if (auto* e = d->find(keys[i]))
            d->replace(e, values[i]);
        else
            d->add(keys[i], values[i]);
    }
    return d;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef theDict)
{
    const auto* source = asDictionary(theDict);
    return source != nullptr ? copyOf(source, false) : nullptr;
}

// The capacity is ignored, and the callbacks are copied as described at keyCallBacks.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks* keyCallBacks,
    const CFDictionaryValueCallBacks* valueCallBacks)
{
    return new __CFDictionary(keyCallBacks, valueCallBacks, true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef theDict)
{
    const auto* source = asDictionary(theDict);
    return source != nullptr ? copyOf(source, true) : nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict)
{
    const auto* d = asDictionary(theDict);
    return d != nullptr ? static_cast<CFIndex>(d->entries.size()) : 0;
}

// Keys are unique, so the count is 0 or 1.
CFIndex CFDictionaryGetCountOfKey(CFDictionaryRef theDict, const void* key) { return CFDictionaryContainsKey(theDict, key) ? 1 : 0; }

CFIndex CFDictionaryGetCountOfValue(CFDictionaryRef theDict, const void* value)
{
    const auto* d = asDictionary(theDict);
    if (d == nullptr)
        return 0;
    CFIndex n = 0;
    for (const auto& e : d->entries)
        if (d->valuesEqual(e.value, value))
            ++n;
    return n;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key)
{
    const auto* d = asDictionary(theDict);
    return d != nullptr && d->find(key) != nullptr;
}

Boolean CFDictionaryContainsValue(CFDictionaryRef theDict, const void* value) { return CFDictionaryGetCountOfValue(theDict, value) > 0; }

// The value is returned unretained. A null result also covers a missing key or an invalid
// dictionary; GetValueIfPresent tells them apart.
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key)
{
    const auto* d = asDictionary(theDict);
    if (d == nullptr)
        return nullptr;
    const auto* e = d->find(key);
    return e != nullptr ? e->value : nullptr;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key, const void** value)
{
    const auto* d = asDictionary(theDict);
    if (d == nullptr)
        return false;
    const auto* e = d->find(key);
    if (e == nullptr)
        return false;
    if (value != nullptr)
        *value = e->value;
    return true;
}

// Each non-null array must hold at least GetCount elements, and both are filled in insertion
// order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values)
{
    const auto* d = asDictionary(theDict);
    if (d == nullptr)
        return;
    for (size_t i = 0; i < d->entries.size(); ++i) {
        if (keys != nullptr)
            keys[i] = d->entries[i].key;
        if (values != nullptr)
            values[i] = d->entries[i].value;
    }
}

// The loop walks the entry vector directly, so an applier that adds or removes entries in this
// same dictionary would invalidate the iteration.
void CFDictionaryApplyFunction(CFDictionaryRef theDict, CFDictionaryApplierFunction applier, void* context)
{
    const auto* d = asDictionary(theDict);
    if (d == nullptr || applier == nullptr)
        return;
    for (const auto& e : d->entries)
        applier(e.key, e.value, context);
}

// Does nothing when the key is already present, leaving the old value in place.
void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value)
{
    auto* d = asMutableDictionary(theDict);
    if (d != nullptr && d->find(key) == nullptr)
        d->add(key, value);
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value)
{
    auto* d = asMutableDictionary(theDict);
    if (d == nullptr)
        return;
    if (auto* e = d->find(key))
        d->replace(e, value);
    else
        d->add(key, value);
}

// Does nothing when the key is absent.
void CFDictionaryReplaceValue(CFMutableDictionaryRef theDict, const void* key, const void* value)
{
    auto* d = asMutableDictionary(theDict);
    if (d == nullptr)
        return;
    if (auto* e = d->find(key))
        d->replace(e, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key)
{
    auto* d = asMutableDictionary(theDict);
    if (d != nullptr)
        d->remove(key);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict)
{
    auto* d = asMutableDictionary(theDict);
    if (d != nullptr)
        d->clear();
}

} // extern "C"
