#pragma once

namespace tarn {
namespace mox {

// Registered names of a type or service: (libraryName, name) select the binding
// library and the entry points of the type. Only the explicit specialisations
// that an interface's core library exports exist; the primary template is never
// defined, so asking for an unregistered pair fails to compile.
template <typename T, bool B = true>
struct MoxTypeTraits;

}  // namespace mox
}  // namespace tarn
