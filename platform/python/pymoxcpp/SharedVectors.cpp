// Array values as Python objects: read-only, and seen by numpy.asarray and
// memoryview without a copy through the buffer protocol. A buffer export holds
// its own copy of the vector, so storage that the vector owns stays while the
// export lives, whatever happens to the Python object's vector meanwhile; a
// vector that views an entity's storage holds that entity (see ModBrelif).

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mox/utility/shared_vector.hpp"
#include "pymoxcpp/SharedVectors.hpp"

namespace py = pybind11;

namespace pymoxcpp {

namespace {

template <typename E>
using Vector = tarn::mox::shared_vector<const E>;

template <typename E>
struct Export {
    Vector<E> vector;
    Py_ssize_t shape;
    Py_ssize_t stride;
};

template <typename E>
int getBuffer(PyObject* exporter, Py_buffer* view, int flags)
{
    view->obj = nullptr;
    if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
        PyErr_SetString(PyExc_BufferError, "shared_vector is read-only");
        return -1;
    }
    const Vector<E>* vector = nullptr;
    try {
        vector = &py::cast<const Vector<E>&>(py::handle(exporter));
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_BufferError, e.what());
        return -1;
    }
    auto* held = new Export<E>{*vector, static_cast<Py_ssize_t>(vector->size()), sizeof(E)};
    static const E nothing{};
    view->buf = const_cast<E*>(held->vector.empty() ? &nothing : held->vector.data());
    view->obj = exporter;
    Py_INCREF(exporter);
    view->len = held->shape * static_cast<Py_ssize_t>(sizeof(E));
    view->readonly = 1;
    view->itemsize = sizeof(E);
    view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>(py::format_descriptor<E>::value) : nullptr;
    view->ndim = 1;
    view->shape = (flags & PyBUF_ND) == PyBUF_ND ? &held->shape : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? &held->stride : nullptr;
    view->suboffsets = nullptr;
    view->internal = held;
    return 0;
}

template <typename E>
void releaseBuffer(PyObject*, Py_buffer* view)
{
    delete static_cast<Export<E>*>(view->internal);
}

// From a buffer of the same element format without a loop; from a list or
// tuple straight into the vector's storage (a list as it was when the copy
// began); from any other iterable element by element.
template <typename E>
Vector<E> fromPython(const py::object& source)
{
    if (PyObject_CheckBuffer(source.ptr())) {
        py::buffer_info info = py::reinterpret_borrow<py::buffer>(source).request();
        if (info.ndim == 1 && info.itemsize == static_cast<py::ssize_t>(sizeof(E)) &&
            info.format == py::format_descriptor<E>::format() &&
            (info.size <= 1 || info.strides[0] == static_cast<py::ssize_t>(sizeof(E)))) {
            const E* first = static_cast<const E*>(info.ptr);
            return tarn::mox::make_shared_vector<const E>(first, first + info.size);
        }
    }
    if (PyTuple_Check(source.ptr()) || PyList_Check(source.ptr())) {
        // A tuple holds its items: converting one cannot change the others.
        const auto items = py::reinterpret_steal<py::tuple>(PySequence_Tuple(source.ptr()));
        if (!items) throw py::error_already_set();
        const std::size_t size = items.size();
        std::unique_ptr<E[]> values(new E[size]);
        for (std::size_t i = 0; i < size; ++i) values[i] = py::cast<E>(items[i]);
        return Vector<E>(values.release(), 0, size);
    }
    std::vector<E> values;
    for (auto item : py::iter(source)) values.push_back(item.cast<E>());
    return tarn::mox::make_shared_vector<const E>(values.begin(), values.end());
}

template <typename E>
void bindVector(py::module_& m, const char* name)
{
    py::class_<Vector<E>> cls(m, name, py::buffer_protocol(),
                              "Read-only array value; numpy.asarray and memoryview see it without a copy");
    cls.def(py::init<>())
        .def(py::init(&fromPython<E>), "Copy of the elements of a sequence or buffer")
        .def("__len__", [](const Vector<E>& self) { return self.size(); })
        .def("__getitem__",
             [](const Vector<E>& self, py::ssize_t index) {
                 const auto size = static_cast<py::ssize_t>(self.size());
                 if (index < 0) index += size;
                 if (index < 0 || index >= size) throw py::index_error("shared_vector index out of range");
                 return self[static_cast<std::size_t>(index)];
             })
        .def(
            "__iter__", [](const Vector<E>& self) { return py::make_iterator(self.begin(), self.end()); },
            py::keep_alive<0, 1>())
        .def("__repr__", [name](const Vector<E>& self) {
            std::string text = std::string(name) + "([";
            for (std::size_t i = 0; i < self.size(); ++i) {
                if (i != 0) text += ", ";
                text += std::string(py::str(py::repr(py::cast(self[i]))));
            }
            return text + "])";
        });
    // pybind11's own export holds no owner of the storage: ours holds a copy of the vector.
    auto* type = reinterpret_cast<PyHeapTypeObject*>(cls.ptr());
    type->as_buffer.bf_getbuffer = &getBuffer<E>;
    type->as_buffer.bf_releasebuffer = &releaseBuffer<E>;
    PyType_Modified(reinterpret_cast<PyTypeObject*>(cls.ptr()));
}

}  // namespace

void bindSharedVectors(py::module_& m)
{
    bindVector<double>(m, "SharedVectorDouble");
    bindVector<float>(m, "SharedVectorFloat");
    bindVector<int>(m, "SharedVectorInt");
    bindVector<unsigned int>(m, "SharedVectorUInt");
    bindVector<unsigned short>(m, "SharedVectorUShort");
    bindVector<bool>(m, "SharedVectorBool");
}

}  // namespace pymoxcpp
