// What every export does around its body.
//
// SSE arithmetic (quotients, integer-to-float conversions, sums) follows MXCSR, which belongs to
// the host: a host may leave directed rounding, flush-to-zero or denormals-are-zero there. Each
// export therefore runs with the default modes and gives the host's MXCSR back unchanged, flags
// included, so results are the same whatever the host keeps. The x87 control word does not
// matter: the library computes in SSE registers on both builds.
#pragma once

#include <xmmintrin.h>

#if defined(_WIN32)
#define VORN_EXPORTED extern "C"
#else
#define VORN_EXPORTED extern "C" __attribute__((visibility("default")))
#endif

namespace vorn {

// Round to nearest, every exception masked, no flush-to-zero, no denormals-are-zero.
constexpr unsigned int kDefaultMxcsr = 0x1F80;

class ExportGuard {
public:
    ExportGuard() : host_(_mm_getcsr()) {
        if (host_ != kDefaultMxcsr) _mm_setcsr(kDefaultMxcsr);
    }
    ~ExportGuard() { _mm_setcsr(host_); }
    ExportGuard(const ExportGuard&) = delete;
    ExportGuard& operator=(const ExportGuard&) = delete;

private:
    unsigned int host_;
};

}  // namespace vorn
