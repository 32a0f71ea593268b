// The module's class table: the PyType_Spec of each class, by ClassId.
#include <array>

#include "binding/classes.h"
#include "cassette_class.h"
#include "config_classes.h"
#include "record_classes.h"

namespace tavrolink::python {
namespace {

// Indexed by ClassId.
constexpr std::array<const ClassSpec*, static_cast<std::size_t>(ClassId::kCount)> kClassSpecs = {
    &kBodyClassSpec,         &kHttpRequestClassSpec,     &kHttpResponseClassSpec,
    &kHttpInteractionClassSpec, &kGrpcRequestClassSpec,  &kGrpcResponseClassSpec,
    &kGrpcInteractionClassSpec, &kWsFrameClassSpec,      &kWsInteractionClassSpec,
    &kCassetteClassSpec,     &kMatchConfigClassSpec,     &kSecurityConfigClassSpec,
};

}  // namespace

const ClassSpec& class_spec(ClassId id) { return *kClassSpecs[static_cast<std::size_t>(id)]; }

}  // namespace tavrolink::python
