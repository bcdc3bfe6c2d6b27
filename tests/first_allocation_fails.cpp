// Linked into a second build of the program, for its tests: an allocation
// that fails before any of the program's own objects is constructed, as one
// can while a library starts up.
#include <cstddef>
#include <new>

namespace {

// More than any address space holds, so that malloc refuses it at once.
constexpr std::size_t tooMuch = std::size_t(1) << 62;

// Volatile: the compiler may drop an allocation whose memory is never used.
void* volatile memory = nullptr;

void allocateTooMuch() { memory = ::operator new(tooMuch); }

// The loader runs a program's pre-initializers before every constructor,
// the libraries' and the program's alike, whatever their priorities.
[[gnu::used, gnu::section(".preinit_array")]] void (*first)() = allocateTooMuch;

} // namespace
