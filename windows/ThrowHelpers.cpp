// The standard library's containers and std::function report misuse and
// exhaustion through the std::__throw_* helpers. The library's own versions
// (functexcept.o) throw std::length_error and its kin, whose message lives in
// a second, reference-counted string implementation; linked in, they bring
// about 57 KB into each image. These replace them: the memory errors stay
// std::bad_alloc, the others are an error on std::exception with the
// library's message text, which is all that the programs' handlers show
// (they catch std::exception). Linked as an object, so the linker takes
// these and never reaches functexcept.o.
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <typeinfo>

namespace {

class LibraryError : public std::exception {
 public:
  explicit LibraryError(const char* what) : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;  // the library passes texts of static storage
};

}  // namespace

namespace std {

void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_bad_function_call() { throw LibraryError("bad function call"); }
void __throw_logic_error(const char* what) { throw LibraryError(what); }
void __throw_domain_error(const char* what) { throw LibraryError(what); }
void __throw_invalid_argument(const char* what) { throw LibraryError(what); }
void __throw_length_error(const char* what) { throw LibraryError(what); }
void __throw_out_of_range(const char* what) { throw LibraryError(what); }
// The format's arguments are left out: the text names the check that failed.
void __throw_out_of_range_fmt(const char* format, ...) { throw LibraryError(format); }
void __throw_runtime_error(const char* what) { throw LibraryError(what); }
void __throw_range_error(const char* what) { throw LibraryError(what); }
void __throw_overflow_error(const char* what) { throw LibraryError(what); }
void __throw_underflow_error(const char* what) { throw LibraryError(what); }

}  // namespace std
