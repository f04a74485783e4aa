// brevant-thumbnails.dll: an in-process COM server whose one class gives Explorer a thumbnail for an .md2 file
// (IInitializeWithStream, then IThumbnailProvider). COM's interfaces are the one place this code base uses virtual
// functions: they are how COM calls in. Every fault comes back as a failure code, with no bitmap.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <objbase.h>
#include <propsys.h>
#include <thumbcache.h>

#include <algorithm>
#include <new>
#include <vector>

#include "app/win32/thumbnails/thumbnailPicture.h"
#include "app/win32/thumbnails/thumbnailRegistry.h"
#include "viewer/options.h"

namespace {

HINSTANCE dllInstance = nullptr;
// Objects alive and locks held by clients; the DLL may be unloaded at zero.
LONG moduleReferences = 0;
// One picture at a time, though Explorer may ask from several threads: the hidden window's class is registered
// under one name for each picture, and the drawing code was written for one thread.
SRWLOCK drawLock = SRWLOCK_INIT;

// The stream Explorer hands over, as the viewer's file source: one file, read whole against the caller's cap.
bool readStream(void* context, const std::string&, uint64_t maxSize, FileBytes& file, FileReadFault& fault)
{
    IStream* stream = static_cast<IStream*>(context);
    STATSTG status = {};
    if (SUCCEEDED(stream->Stat(&status, STATFLAG_NONAME)) && status.cbSize.QuadPart > maxSize) {
        fault.kind = FileReadFaultKind::tooLarge;
        fault.fileSize = status.cbSize.QuadPart;
        lstrcpynA(fault.text, "the stream is larger than any MD2 model", sizeof fault.text);
        return false;
    }
    LARGE_INTEGER start = {};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    // Read in pieces, whatever the stream said of its size, and never past one byte over the cap.
    std::vector<uint8_t> bytes;
    constexpr size_t piece = size_t{1} << 16;
    while (bytes.size() <= maxSize) {
        const size_t offset = bytes.size();
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(piece, maxSize + 1 - offset));
        bytes.resize(offset + wanted);
        ULONG got = 0;
        const HRESULT result = stream->Read(bytes.data() + offset, static_cast<ULONG>(wanted), &got);
        bytes.resize(offset + got);
        if (FAILED(result)) {
            fault.kind = FileReadFaultKind::readError;
            lstrcpynA(fault.text, "cannot read: the stream failed", sizeof fault.text);
            return false;
        }
        if (got == 0) {
            break;
        }
    }
    if (bytes.size() > maxSize) {
        fault.kind = FileReadFaultKind::tooLarge;
        lstrcpynA(fault.text, "the stream is larger than any MD2 model", sizeof fault.text);
        return false;
    }
    file.size = bytes.size();
    file.bytes.reset(new (std::nothrow) uint8_t[std::max<size_t>(file.size, 1)]);
    if (!file.bytes) {
        file.size = 0;
        fault.kind = FileReadFaultKind::noMemory;
        lstrcpynA(fault.text, "not enough memory for the stream", sizeof fault.text);
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), file.bytes.get());
    return true;
}

// The handler sees one file and no folder: there is nothing beside it to list.
bool listNothing(void*, const std::string&, std::vector<SourceEntry>&)
{
    return false;
}

// A top-down 32-bit DIB of straight (not premultiplied) BGRA, which WTSAT_ARGB asks for.
HBITMAP bitmapFromPicture(const RgbaImage& picture)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) {
        return nullptr;
    }
    const size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    const uint8_t* from = picture.pixels.get();
    auto* to = static_cast<uint8_t*>(bits);
    for (size_t index = 0; index < count; ++index, from += 4, to += 4) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        to[3] = from[3];
    }
    return bitmap;
}

struct ThumbnailProvider final : IInitializeWithStream, IThumbnailProvider {
    LONG references = 1;
    IStream* stream = nullptr;

    ThumbnailProvider() { InterlockedIncrement(&moduleReferences); }
    ~ThumbnailProvider()
    {
        if (stream != nullptr) {
            stream->Release();
        }
        InterlockedDecrement(&moduleReferences);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IInitializeWithStream))) {
            *out = static_cast<IInitializeWithStream*>(this);
        } else if (IsEqualIID(iid, __uuidof(IThumbnailProvider))) {
            *out = static_cast<IThumbnailProvider*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references)); }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&references);
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE Initialize(IStream* given, DWORD) override
    {
        if (given == nullptr) {
            return E_INVALIDARG;
        }
        if (stream != nullptr) {
            return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
        }
        stream = given;
        stream->AddRef();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetThumbnail(UINT size, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override
    {
        if (bitmap == nullptr || alpha == nullptr) {
            return E_POINTER;
        }
        *bitmap = nullptr;
        *alpha = WTSAT_UNKNOWN;
        if (stream == nullptr) {
            return E_UNEXPECTED;
        }
        if (size < 1 || size > static_cast<UINT>(maxThumbnailSide)) {
            return E_INVALIDARG;
        }
        const FileSource source{stream, readStream, listNothing, nullptr};
        RgbaImage picture;
        std::string reason;
        AcquireSRWLockExclusive(&drawLock);
        const ThumbnailFault fault =
            drawThumbnail(dllInstance, source, "thumbnail.md2", static_cast<int32_t>(size), picture, &reason);
        ReleaseSRWLockExclusive(&drawLock);
        if (fault != ThumbnailFault::none) {
            OutputDebugStringA(("brevant-thumbnails: " + reason + "\n").c_str());
            return fault == ThumbnailFault::badModel ? HRESULT_FROM_WIN32(ERROR_BAD_FORMAT) : E_FAIL;
        }
        *bitmap = bitmapFromPicture(picture);
        if (*bitmap == nullptr) {
            return E_OUTOFMEMORY;
        }
        *alpha = WTSAT_ARGB;
        return S_OK;
    }
};

// The class object: one for the module's life, so it counts as a lock only while a client holds it.
struct ThumbnailFactory final : IClassFactory {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&moduleReferences)); }

    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&moduleReferences)); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        auto* provider = new (std::nothrow) ThumbnailProvider();
        if (provider == nullptr) {
            return E_OUTOFMEMORY;
        }
        const HRESULT result = provider->QueryInterface(iid, out);
        provider->Release();
        return result;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        if (lock) {
            InterlockedIncrement(&moduleReferences);
        } else {
            InterlockedDecrement(&moduleReferences);
        }
        return S_OK;
    }
};

ThumbnailFactory factory;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        dllInstance = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID id, REFIID iid, LPVOID* out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (!IsEqualCLSID(id, thumbnailClass())) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow()
{
    return moduleReferences == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    return registerThumbnailHandler(dllInstance, mergedClasses);
}

STDAPI DllUnregisterServer()
{
    return unregisterThumbnailHandler(mergedClasses);
}

// The installer's way in: "regsvr32 /s /n /i:user" (or /i:machine) and the same with /u, for the classes of the
// install's own scope.
STDAPI DllInstall(BOOL install, PCWSTR scope)
{
    ClassesRoot classes = mergedClasses;
    if (!classesRootNamed(scope, classes)) {
        return E_INVALIDARG;
    }
    return install ? registerThumbnailHandler(dllInstance, classes) : unregisterThumbnailHandler(classes);
}
