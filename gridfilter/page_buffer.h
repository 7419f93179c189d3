// A byte buffer that starts on a page boundary. The system copies file data
// into and out of such a buffer much faster than into one that starts a few
// bytes into a page, as new[] gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

inline constexpr std::size_t page_alignment = 4096;

struct PageBufferDelete {
    void operator()(std::uint8_t* p) const {
        ::operator delete[](p, std::align_val_t{page_alignment});
    }
};
using PageBuffer = std::unique_ptr<std::uint8_t[], PageBufferDelete>;

// Throws std::bad_alloc when the memory cannot be had, as new[] does.
inline PageBuffer make_page_buffer(std::size_t size) {
    return PageBuffer(
        static_cast<std::uint8_t*>(::operator new[](size, std::align_val_t{page_alignment})));
}
