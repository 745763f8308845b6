// URLs: file URLs with an absolute path, and other URLs kept as their text.
#include "CFInternal.h"

#include <unistd.h>

#include <cstring>

using namespace pravel::cf;

namespace pravel::cf {
namespace {

void finalizeURL(__CFObject* o);
bool equalURLs(const __CFObject* a, const __CFObject* b);
CFHashCode hashURL(const __CFObject* o);
std::string describeURL(const __CFObject* o);
const Class urlClass { kTypeIDURL, "CFURL", finalizeURL, equalURLs, hashURL, describeURL };

} // namespace
} // namespace pravel::cf

struct __CFURL : __CFObject {
    bool isFile;
    bool isDirectory;
    std::string path;   // file URLs: absolute, without a trailing slash (except "/")
    CFStringRef string; // the URL text

    __CFURL(bool file, bool dir, std::string p, std::string text)
        : __CFObject(&urlClass), isFile(file), isDirectory(dir), path(std::move(p)), string(makeString(std::move(text)))
    {
    }
    ~__CFURL() { CFRelease(string); }
};

namespace pravel::cf {
namespace {

void finalizeURL(__CFObject* o) { delete static_cast<__CFURL*>(o); }
bool equalURLs(const __CFObject* a, const __CFObject* b)
{
    return CFEqual(static_cast<const __CFURL*>(a)->string, static_cast<const __CFURL*>(b)->string);
}
CFHashCode hashURL(const __CFObject* o) { return CFHash(static_cast<const __CFURL*>(o)->string); }
std::string describeURL(const __CFObject* o) { return stringText(static_cast<const __CFURL*>(o)->string); }

const __CFURL* asURL(CFTypeRef cf) { return as<__CFURL>(cf, kTypeIDURL); }

bool isUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
}

std::string percentEncode(const std::string& path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (c != 0 && isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

bool percentDecode(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
        int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return isValidUTF8(out.data(), out.size());
}

std::string normalisedPath(std::string path)
{
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        std::string base = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
        path = base + (base.size() > 0 && base.back() == '/' ? "" : "/") + path;
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

CFURLRef makeFileURL(const std::string& rawPath, bool isDirectory)
{
    if (rawPath.empty())
        return nullptr;
    std::string path = normalisedPath(rawPath);
    std::string text = "file://" + percentEncode(path);
    if (isDirectory && path != "/")
        text.push_back('/');
    return new __CFURL(true, isDirectory, path, text);
}

} // namespace
} // namespace pravel::cf

extern "C" {

CFTypeID CFURLGetTypeID(void) { return kTypeIDURL; }

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle, Boolean isDirectory)
{
    if (CFGetTypeID(filePath) != kTypeIDString)
        return nullptr;
    std::string path = stringText(filePath);
    if (pathStyle == kCFURLWindowsPathStyle)
        for (char& c : path)
            if (c == '\\')
                c = '/';
    return makeFileURL(path, isDirectory != 0);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen, Boolean isDirectory)
{
    if (buffer == nullptr || bufLen <= 0)
        return nullptr;
    std::string path(reinterpret_cast<const char*>(buffer), static_cast<size_t>(bufLen));
    path = path.substr(0, path.find('\0'));
    if (!isValidUTF8(path.data(), path.size()))
        return nullptr;
    return makeFileURL(path, isDirectory != 0);
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL)
{
    if (CFGetTypeID(URLString) != kTypeIDString)
        return nullptr;
    const std::string& text = stringText(URLString);
    if (text.empty())
        return nullptr;
    const auto colon = text.find(':');
    const bool hasScheme = colon != std::string::npos && colon > 0 && text.find('/') > colon;
    if (!hasScheme) {
        const auto* base = asURL(baseURL);
        if (base == nullptr || !base->isFile)
            return nullptr;
        std::string relative;
        if (!percentDecode(text, relative))
            return nullptr;
        std::string folder = base->isDirectory ? base->path : base->path.substr(0, base->path.rfind('/'));
        std::string path = relative[0] == '/' ? relative : folder + (folder == "/" ? "" : "/") + relative;
        return makeFileURL(path, relative.back() == '/');
    }
    if (text.compare(0, 7, "file://") == 0) {
        std::string rest = text.substr(7);
        if (rest.compare(0, 9, "localhost") == 0)
            rest = rest.substr(9);
        std::string path;
        if (rest.empty() || rest[0] != '/' || !percentDecode(rest, path))
            return nullptr;
        return makeFileURL(path, path.back() == '/');
    }
    return new __CFURL(false, text.back() == '/', std::string(), text);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent, Boolean isDirectory)
{
    const auto* u = asURL(url);
    if (u == nullptr || !u->isFile || CFGetTypeID(pathComponent) != kTypeIDString)
        return nullptr;
    const std::string& component = stringText(pathComponent);
    return makeFileURL(u->path + (u->path == "/" ? "" : "/") + component, isDirectory != 0);
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url)
{
    const auto* u = asURL(url);
    if (u == nullptr || !u->isFile)
        return nullptr;
    auto slash = u->path.rfind('/');
    std::string parent = slash == 0 || slash == std::string::npos ? "/" : u->path.substr(0, slash);
    return makeFileURL(parent, true);
}

CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) { return asURL(relativeURL) != nullptr ? static_cast<CFURLRef>(CFRetain(relativeURL)) : nullptr; }

CFStringRef CFURLGetString(CFURLRef anURL)
{
    const auto* u = asURL(anURL);
    return u != nullptr ? u->string : nullptr;
}

CFURLRef CFURLGetBaseURL(CFURLRef) { return nullptr; }

CFStringRef CFURLCopyScheme(CFURLRef anURL)
{
    const auto* u = asURL(anURL);
    if (u == nullptr)
        return nullptr;
    const std::string& text = stringText(u->string);
    auto colon = text.find(':');
    return colon == std::string::npos ? nullptr : makeString(text.substr(0, colon));
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle)
{
    const auto* u = asURL(anURL);
    if (u == nullptr || !u->isFile)
        return nullptr;
    return makeString(u->path);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen)
{
    const auto* u = asURL(url);
    if (u == nullptr || !u->isFile || buffer == nullptr || static_cast<CFIndex>(u->path.size()) + 1 > maxBufLen)
        return false;
    std::memcpy(buffer, u->path.c_str(), u->path.size() + 1);
    return true;
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url)
{
    const auto* u = asURL(url);
    if (u == nullptr || !u->isFile)
        return nullptr;
    if (u->path == "/")
        return makeString("/");
    return makeString(u->path.substr(u->path.rfind('/') + 1));
}

CFStringRef CFURLCopyPathExtension(CFURLRef url)
{
    const auto* u = asURL(url);
    if (u == nullptr || !u->isFile)
        return nullptr;
    std::string last = u->path.substr(u->path.rfind('/') + 1);
    auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size())
        return nullptr;
    return makeString(last.substr(dot + 1));
}

Boolean CFURLHasDirectoryPath(CFURLRef anURL)
{
    const auto* u = asURL(anURL);
    return u != nullptr && u->isDirectory;
}

} // extern "C"
