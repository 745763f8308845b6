// Arrays: a vector of values with the creator's callbacks (none: values are neither retained nor compared by content).
#include "CFInternal.h"

#include <algorithm>

using namespace pravel::cf;

namespace pravel::cf {
namespace {

void finalizeArray(__CFObject* o);
bool equalArrays(const __CFObject* a, const __CFObject* b);
CFHashCode hashArray(const __CFObject* o);
std::string describeArray(const __CFObject* o);
// Every __CFArray is built with this record, which pairs the array type ID and name with its
// finalize, equality, hash and description functions.
const Class arrayClass { kTypeIDArray, "CFArray", finalizeArray, equalArrays, hashArray, describeArray };

// Adapters from CFRetain and CFRelease to the callback signatures; the allocator argument is
// ignored.
const void* retainType(CFAllocatorRef, const void* value) { return CFRetain(value); }
void releaseType(CFAllocatorRef, const void* value) { CFRelease(value); }

} // namespace
} // namespace pravel::cf

// Callbacks for arrays of CF objects: values are retained on insert, released on removal,
// described with CFCopyDescription and compared with CFEqual.
extern "C" const CFArrayCallBacks kCFTypeArrayCallBacks = { 0, retainType, releaseType, CFCopyDescription, CFEqual };

struct __CFArray : __CFObject {
    CFArrayCallBacks callBacks;
    std::vector<const void*> values;
    bool isMutable;

    // Null callbacks leave every field null, so values are stored as given, never released, and
    // match only by identical pointer.
    __CFArray(const CFArrayCallBacks* cb, bool m) : __CFObject(&arrayClass), callBacks(cb != nullptr ? *cb : CFArrayCallBacks {}), isMutable(m) {}

    const void* retain(const void* v) const { return callBacks.retain != nullptr ? callBacks.retain(nullptr, v) : v; }
    void release(const void* v) const
    {
        if (callBacks.release != nullptr)
            callBacks.release(nullptr, v);
    }
    // Identical pointers match before the equal callback is asked.
    bool equal(const void* a, const void* b) const { return a == b || (callBacks.equal != nullptr && callBacks.equal(a, b)); }
    CFIndex count() const { return static_cast<CFIndex>(values.size()); }
    bool rangeIsValid(CFRange r) const
    {
        // Written as length ≤ count − location so that location + length cannot overflow; with 5
        // values, {3,2} and {5,0} are valid and {3,3} is not.
        return r.location >= 0 && r.length >= 0 && r.location <= count() && r.length <= count() - r.location;
    }

    ~__CFArray()
    {
        // Releases each stored value through the array's own callbacks, balancing the retain made
        // when the value was stored.
        for (const void* v : values)
            release(v);
    }
};

namespace pravel::cf {
namespace {

void finalizeArray(__CFObject* o) { delete static_cast<__CFArray*>(o); }

bool equalArrays(const __CFObject* a, const __CFObject* b)
{
    const auto* x = static_cast<const __CFArray*>(a);
    const auto* y = static_cast<const __CFArray*>(b);
    // Only the first array's equal callback is used; the arrays match when their counts match and
    // each pair, taken in order, is equal.
    if (x->values.size() != y->values.size())
        return false;
    for (size_t i = 0; i < x->values.size(); ++i)
        if (!x->equal(x->values[i], y->values[i]))
            return false;
    return true;
}

// The count alone serves as the hash, which equal arrays always share because equalArrays requires
// equal counts.
CFHashCode hashArray(const __CFObject* o) { return static_cast<const __CFArray*>(o)->values.size(); }

// Adds four spaces after every newline so that a multi-line item description stays indented under
// its parent.
std::string indentLines(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out.push_back(c);
        if (c == '\n')
            out += "    ";
    }
    return out;
}

std::string describeArray(const __CFObject* o)
{
    const auto* a = static_cast<const __CFArray*>(o);
    if (a->values.empty())
        return "(\n)";
    // Puts "(" on the first line, then each item on its own line indented four spaces and followed
    // by a comma except the last, then ")"; values with no description callback are shown as their
    // pointer.
    std::string out = "(\n";
    for (size_t i = 0; i < a->values.size(); ++i) {
        std::string item;
        if (a->callBacks.copyDescription != nullptr) {
            CFStringRef d = a->callBacks.copyDescription(a->values[i]);
            item = stringText(d);
            // The description comes back with a reference owned here, so it is released once its
            // text has been copied.
            CFRelease(d);
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "%p", a->values[i]);
            item = text;
        }
        out += "    " + indentLines(item) + (i + 1 < a->values.size() ? ",\n" : "\n");
    }
    return out + ")";
}

const __CFArray* asArray(CFTypeRef cf) { return as<__CFArray>(cf, kTypeIDArray); }
// Immutable arrays give null here, so every mutating function below quietly does nothing on them.
__CFArray* asMutableArray(CFTypeRef cf)
{
    auto* a = asMutable<__CFArray>(cf, kTypeIDArray);
    return (a != nullptr && a->isMutable) ? a : nullptr;
}

} // namespace
} // namespace pravel::cf

extern "C" {

CFTypeID CFArrayGetTypeID(void) { return kTypeIDArray; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks)
{
    // A negative count, or a positive count with no values, gives no array.
    if (numValues < 0 || (numValues > 0 && values == nullptr))
        return nullptr;
    auto* a = new __CFArray(callBacks, false);
    a->values.reserve(static_cast<size_t>(numValues));
    for (CFIndex i = 0; i < numValues; ++i)
        a->values.push_back(a->retain(values[i]));
    return a;
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef theArray)
{
    const auto* source = asArray(theArray);
    if (source == nullptr)
        return nullptr;
    auto* a = new __CFArray(&source->callBacks, false);
    a->values.reserve(source->values.size());
    for (const void* v : source->values)
        a->values.push_back(a->retain(v));
    return a;
}

// The capacity hint is ignored; the vector grows as needed.
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks* callBacks) { return new __CFArray(callBacks, true); }

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef theArray)
{
    const auto* source = asArray(theArray);
    if (source == nullptr)
        return nullptr;
    auto* a = new __CFArray(&source->callBacks, true);
    a->values.reserve(source->values.size());
    for (const void* v : source->values)
        a->values.push_back(a->retain(v));
    return a;
}

CFIndex CFArrayGetCount(CFArrayRef theArray)
{
    const auto* a = asArray(theArray);
    return a != nullptr ? a->count() : 0;
}

CFIndex CFArrayGetCountOfValue(CFArrayRef theArray, CFRange range, const void* value)
{
    const auto* a = asArray(theArray);
    if (a == nullptr || !a->rangeIsValid(range))
        return 0;
    CFIndex n = 0;
    for (CFIndex i = range.location; i < range.location + range.length; ++i)
        if (a->equal(a->values[static_cast<size_t>(i)], value))
            ++n;
    return n;
}

Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void* value)
{
    return CFArrayGetFirstIndexOfValue(theArray, range, value) != kCFNotFound;
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx)
{
    const auto* a = asArray(theArray);
    // Out-of-range indices return null, the same as a stored null value.
    if (a == nullptr || idx < 0 || idx >= a->count())
        return nullptr;
    return a->values[static_cast<size_t>(idx)];
}

void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void** values)
{
    const auto* a = asArray(theArray);
    if (a == nullptr || values == nullptr || !a->rangeIsValid(range))
        return;
    // The caller's buffer must hold range.length pointers.
    std::copy_n(a->values.begin() + range.location, range.length, values);
}

void CFArrayApplyFunction(CFArrayRef theArray, CFRange range, CFArrayApplierFunction applier, void* context)
{
    const auto* a = asArray(theArray);
    if (a == nullptr || applier == nullptr || !a->rangeIsValid(range))
        return;
    for (CFIndex i = range.location; i < range.location + range.length; ++i)
        applier(a->values[static_cast<size_t>(i)], context);
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef theArray, CFRange range, const void* value)
{
    const auto* a = asArray(theArray);
    if (a == nullptr || !a->rangeIsValid(range))
        return kCFNotFound;
    for (CFIndex i = range.location; i < range.location + range.length; ++i)
        if (a->equal(a->values[static_cast<size_t>(i)], value))
            return i;
    return kCFNotFound;
}

CFIndex CFArrayGetLastIndexOfValue(CFArrayRef theArray, CFRange range, const void* value)
{
    const auto* a = asArray(theArray);
    if (a == nullptr || !a->rangeIsValid(range))
        return kCFNotFound;
    // Walks backwards from the end of the range; for {2,3} it checks 4, 3, then 2, and an empty
    // range runs no iteration.
    for (CFIndex i = range.location + range.length - 1; i >= range.location; --i)
        if (a->equal(a->values[static_cast<size_t>(i)], value))
            return i;
    return kCFNotFound;
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value)
{
    auto* a = asMutableArray(theArray);
    if (a != nullptr)
        a->values.push_back(a->retain(value));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value)
{
    auto* a = asMutableArray(theArray);
    if (a == nullptr || idx < 0 || idx > a->count())
        return;
    // An index equal to the count appends.
    a->values.insert(a->values.begin() + idx, a->retain(value));
}

void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value)
{
    auto* a = asMutableArray(theArray);
    if (a == nullptr || idx < 0 || idx > a->count())
        return;
    // The new value is retained before the old one is released, so storing the value already at
    // that slot cannot free it in between.
    const void* retained = a->retain(value);
    // As with insertion, an index equal to the count appends rather than replaces.
    if (idx == a->count()) {
        a->values.push_back(retained);
        return;
    }
    const void* old = a->values[static_cast<size_t>(idx)];
    a->values[static_cast<size_t>(idx)] = retained;
    a->release(old);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx)
{
    auto* a = asMutableArray(theArray);
    if (a == nullptr || idx < 0 || idx >= a->count())
        return;
    const void* old = a->values[static_cast<size_t>(idx)];
    a->values.erase(a->values.begin() + idx);
    a->release(old);
}

void CFArrayRemoveAllValues(CFMutableArrayRef theArray)
{
    auto* a = asMutableArray(theArray);
    if (a == nullptr)
        return;
    // The values are swapped out first so the array is already empty when the release callbacks
    // run.
    std::vector<const void*> old;
    old.swap(a->values);
    for (const void* v : old)
        a->release(v);
}

void CFArrayExchangeValuesAtIndices(CFMutableArrayRef theArray, CFIndex idx1, CFIndex idx2)
{
    auto* a = asMutableArray(theArray);
    if (a == nullptr || idx1 < 0 || idx2 < 0 || idx1 >= a->count() || idx2 >= a->count())
        return;
    // Both values stay in the array, so no retain or release is needed.
    std::swap(a->values[static_cast<size_t>(idx1)], a->values[static_cast<size_t>(idx2)]);
}

void CFArrayAppendArray(CFMutableArrayRef theArray, CFArrayRef otherArray, CFRange otherRange)
{
    auto* a = asMutableArray(theArray);
    const auto* other = asArray(otherArray);
    if (a == nullptr || other == nullptr || !other->rangeIsValid(otherRange))
        return;
    // Copy first: the other array may be this one.
    std::vector<const void*> added(other->values.begin() + otherRange.location, other->values.begin() + otherRange.location + otherRange.length);
    // Each added value is retained with this array's callbacks, not with those of the source.
    for (const void* v : added)
        a->values.push_back(a->retain(v));
}

void CFArraySortValues(CFMutableArrayRef theArray, CFRange range, CFComparatorFunction comparator, void* context)
{
    auto* a = asMutableArray(theArray);
    if (a == nullptr || comparator == nullptr || !a->rangeIsValid(range))
        return;
    // stable_sort keeps values that the comparator reports as equal in their original order; a
    // negative result puts x first.
    std::stable_sort(a->values.begin() + range.location, a->values.begin() + range.location + range.length,
        [&](const void* x, const void* y) { return comparator(x, y, context) < 0; });
}

} // extern "C"
