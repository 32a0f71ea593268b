// The two mutable configuration classes, MatchConfig and SecurityConfig:
// their class identities and PyType_Specs, and the borrowed form in which
// the cassette methods and the module functions take one as an argument.
//
// Every function here runs attached to the interpreter.
#ifndef TAVROLINK_PYTHON_CONFIG_CLASSES_H_
#define TAVROLINK_PYTHON_CONFIG_CLASSES_H_

#include "binding/classes.h"
#include "binding/mutable_slots.h"
#include "matching/match_config.h"
#include "security/security_config.h"

namespace tavrolink::python {

template <>
struct ClassTraits<matching::MatchConfig> {
  static constexpr ClassId id = ClassId::MatchConfig;
  static constexpr const char* name = "MatchConfig";
  using Object = MutableRecordObject<matching::MatchConfig>;
};

template <>
struct ClassTraits<security::SecurityConfig> {
  static constexpr ClassId id = ClassId::SecurityConfig;
  static constexpr const char* name = "SecurityConfig";
  using Object = MutableRecordObject<security::SecurityConfig>;
};

// Defined by config_classes.cc; read by the type registry.
extern const ClassSpec kMatchConfigClassSpec;
extern const ClassSpec kSecurityConfigClassSpec;

using BorrowedMatchConfig = BorrowedConfig<matching::MatchConfig>;
using BorrowedSecurityConfig = BorrowedConfig<security::SecurityConfig>;

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_CONFIG_CLASSES_H_
