// The Cassette class: identity and PyType_Spec of the mutable class that
// holds one cassette store under a borrow flag.
#ifndef TAVROLINK_PYTHON_CASSETTE_CLASS_H_
#define TAVROLINK_PYTHON_CASSETTE_CLASS_H_

#include "binding/classes.h"
#include "cassette/store.h"

namespace tavrolink::python {

template <>
struct ClassTraits<cassette::Cassette> {
  static constexpr ClassId id = ClassId::Cassette;
  static constexpr const char* name = "Cassette";
  using Object = MutableRecordObject<cassette::Cassette>;
};

// Defined by cassette_class.cc; read by the type registry.
extern const ClassSpec kCassetteClassSpec;

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_CASSETTE_CLASS_H_
