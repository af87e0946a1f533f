// Builds one visitor for std::visit from several lambdas.
#pragma once

namespace zembrio {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace zembrio
