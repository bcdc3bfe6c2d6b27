// Linked into a second build of the program, for its tests: an allocation
// that fails before the program's own objects are constructed, as one can
// while a library starts up.
#include <cstddef>
#include <new>

namespace {

// More than any address space holds, so that malloc refuses it at once.
constexpr std::size_t tooMuch = std::size_t(1) << 62;

// Volatile: the compiler may drop an allocation whose memory is never used.
void* volatile memory = nullptr;

struct AllocatesTooMuch {
    AllocatesTooMuch() { memory = ::operator new(tooMuch); }
};

// Priorities up to 100 are the implementation's; 101 comes before every
// object of default priority, such as the program's console.
__attribute__((init_priority(101))) AllocatesTooMuch first;

} // namespace
