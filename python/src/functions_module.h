// The module functions: the three find functions, the three scrub
// functions and process_body, as method records for the module's exec step.
#ifndef TAVROLINK_PYTHON_FUNCTIONS_MODULE_H_
#define TAVROLINK_PYTHON_FUNCTIONS_MODULE_H_

#include "binding/compat.h"

namespace tavrolink::python {

// Defined by module_functions.cc. Each takes its arguments positionally or
// by keyword (METH_FASTCALL | METH_KEYWORDS).
extern PyMethodDef kFindMatchFunction;
extern PyMethodDef kFindGrpcMatchFunction;
extern PyMethodDef kFindWsMatchFunction;
extern PyMethodDef kScrubInteractionFunction;
extern PyMethodDef kScrubGrpcInteractionFunction;
extern PyMethodDef kScrubWsInteractionFunction;
extern PyMethodDef kProcessBodyFunction;

}  // namespace tavrolink::python

#endif  // TAVROLINK_PYTHON_FUNCTIONS_MODULE_H_
