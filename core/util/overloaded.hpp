// Builds one visitor for std::visit from several lambdas.
#pragma once

namespace zembrio {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Clang before 17 deduces no aggregate's arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace zembrio
