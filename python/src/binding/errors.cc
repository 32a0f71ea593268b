// The internal-error exception, error texts, notes and the CoreError mapping.
#include "binding/errors.h"

#include <atomic>

#include "binding/ref.h"

namespace tavrolink::python {
namespace {

constexpr const char* kInternalErrorName = "tavrolink._core.InternalError";
constexpr const char* kInternalErrorDoc =
    "A fault in tavrolink's native code called from Python.\n\n"
    "Derived from BaseException, not Exception: like SystemExit it is not\n"
    "caught by `except Exception` and usually propagates up and ends the\n"
    "interpreter.";
constexpr const char* kNoTypeName = "<failed to extract type name>";
constexpr const char* kNoteTemplate = "while processing '%s'";

// Starts null and is set once; the reference it holds is never released.
std::atomic<PyObject*> g_internal_error{nullptr};

}  // namespace

void internal_fault(std::string message) { throw InternalFault(std::move(message)); }

PyObject* internal_error_type() {
  // The acquire load pairs with the acq_rel exchange, so a thread that sees the pointer also sees
  // the fully built type.
  PyObject* type = g_internal_error.load(std::memory_order_acquire);
  if (type != nullptr) return type;
  PyObject* created = PyErr_NewExceptionWithDoc(kInternalErrorName, kInternalErrorDoc,
                                                PyExc_BaseException, nullptr);
  if (created == nullptr) return nullptr;
  PyObject* expected = nullptr;
  // On a lost race compare_exchange_strong writes the winning type into expected, which is what
  // gets returned.
  if (!g_internal_error.compare_exchange_strong(expected, created,
                                                std::memory_order_acq_rel)) {
    // Another thread created it first; everyone uses the first one.
    Py_DECREF(created);
    return expected;
  }
  return created;  // kept for the rest of the process
}

void raise_internal_error(std::string_view message) {
  PyObject* type = internal_error_type();
  if (type == nullptr) return;  // the creation error stays set
  set_error(type, message.empty() ? std::string_view(kGenericFaultText) : message);
}

void set_error(PyObject* type, std::string_view message) {
  // With "replace", invalid UTF-8 bytes become U+FFFD instead of failing; if decoding still fails,
  // its own error stays set in place of the requested one.
  OwnedRef text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()),
                                     "replace"));
  if (!text) return;
  PyErr_SetObject(type, text.get());
}

std::string type_qualname(PyObject* obj) {
  // PyType_GetQualName gives a new reference; any failure in it or in the UTF-8 read is cleared
  // below and the fallback text returned.
  OwnedRef name(PyType_GetQualName(Py_TYPE(obj)));
  if (name) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size);
    if (utf8 != nullptr) return std::string(utf8, static_cast<std::size_t>(size));
  }
  PyErr_Clear();
  return kNoTypeName;
}

std::string wrong_type_text(PyObject* obj, std::string_view expected) {
  std::string text;
  // None gets its own wording: "'None' is not an instance of 'str'", against "'int' object is not
  // an instance of 'str'" for other objects.
  if (obj == Py_None) {
    text.append("'None' is not an instance of '");
  } else {
    std::string name = type_qualname(obj);
    // The 40 extra bytes cover the fixed quoted text around the two names.
    text.reserve(name.size() + expected.size() + 40);
    text.append("'").append(name).append("' object is not an instance of '");
  }
  text.append(expected).append("'");
  return text;
}

void set_wrong_type(PyObject* obj, std::string_view expected) {
  set_error(PyExc_TypeError, wrong_type_text(obj, expected));
}

void name_failure(const char* argument) {
  PyObject* exception = take_raised_exception();
  if (exception == nullptr) return;
  OwnedRef note(PyUnicode_FromFormat(kNoteTemplate, argument));
  if (note) {
    // The call's result is unused; the OwnedRef only releases it.
    OwnedRef result(PyObject_CallMethod(exception, "add_note", "O", note.get()));
  }
  PyErr_Clear();  // a failing add_note leaves the exception without the note
  restore_raised_exception(exception);
}

void raise_core_error(const protocol::CoreError& error) {
  PyObject* type = nullptr;
  // The switch has no default, so a kind value outside these five leaves type null.
  switch (error.kind) {
    case protocol::ErrorKind::NotFound: type = PyExc_FileNotFoundError; break;
    case protocol::ErrorKind::Io: type = PyExc_OSError; break;
    case protocol::ErrorKind::Parse: type = PyExc_ValueError; break;
    case protocol::ErrorKind::InvalidValue: type = PyExc_ValueError; break;
    case protocol::ErrorKind::Index: type = PyExc_IndexError; break;
  }
  if (type == nullptr) {
    // internal_fault throws, so set_error below is never reached for an unknown kind; the entry
    // guard turns the fault into the internal-error exception.
    internal_fault("unknown error kind " + std::to_string(static_cast<int>(error.kind)) +
                   ": " + error.message);
  }
  set_error(type, error.message);
}

}  // namespace tavrolink::python
