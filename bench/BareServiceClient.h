// The server's service calls straight from the client library, as the server's own tools make
// them: the baseline the benchmarks hold the access layer's loops against.
#pragma once

#include <dlfcn.h>
#include <ibase.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace bench {

struct LibraryCloser {
    void operator()(void* library) const { ::dlclose(library); }
};

class BareClient {
public:
    BareClient() : library_(::dlopen("libfbclient.so.2", RTLD_NOW)) {
        if (!library_) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
        Resolve(attach_, "isc_service_attach");
        Resolve(start_, "isc_service_start");
        Resolve(query_, "isc_service_query");
        Resolve(detach_, "isc_service_detach");
    }

    decltype(&::isc_service_attach) attach_ = nullptr;
    decltype(&::isc_service_start) start_ = nullptr;
    decltype(&::isc_service_query) query_ = nullptr;
    decltype(&::isc_service_detach) detach_ = nullptr;

private:
    template <class Function>
    void Resolve(Function& function, const char* name) {
        function = reinterpret_cast<Function>(::dlsym(library_.get(), name));
        if (!function) throw std::runtime_error(std::string("missing ") + name);
    }

    std::unique_ptr<void, LibraryCloser> library_;
};

inline void Check(ISC_STATUS result, const ISC_STATUS* status, const char* what) {
    if (result != 0) throw std::runtime_error(std::string(what) + " failed, code " + std::to_string(status[1]));
}

// One item of a parameter block: its tag, its length (one byte, or two) and the text.
inline void AddText(std::string& block, char item, const std::string& text, bool wideLength) {
    block += item;
    block += static_cast<char>(text.size() & 0xFF);
    if (wideLength) block += static_cast<char>((text.size() >> 8) & 0xFF);
    block += text;
}

}  // namespace bench
