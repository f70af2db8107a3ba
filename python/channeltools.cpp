// The Python module: numpy arrays in and out of the library's steps, with
// the programs' results and messages.
#include <dlfcn.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#ifdef CT_MODULE_GDAL
#include <cpl_conv.h>
#include <cpl_error.h>
#endif

#include "common/fatal.h"
#include "common/context.h"
#include "common/parallel.h"
#include "grid/grid.h"
#include "network/network.h"
#include "platform/gridio/gridio.h"
#include "terrain/derive.h"
#include "terrain/routing.h"
#include "tools/demnet/demnet.h"
#include "tools/netexport/netexport.h"
#include "tools/netstats/netstats.h"

namespace py = pybind11;
using namespace ct;
using namespace ct::demnet;
using namespace ct::terrain;
using namespace ct::netexport;

namespace {

// ---- the raster layer ---------------------------------------------------

// The plug-in beside this module's file (a build tree keeps it in bin/, an
// installed tree in lib/, two folders above site-packages): inside an
// interpreter the running program is the interpreter, not ours.
GridIO& moduleGridIO() {
  // The layer is found and loaded on the first call and kept for the life of the process. C++ runs
  // this initialiser once even when several threads arrive together, and runs it again on the next
  // call if it left by an exception.
  static GridIO& io = [] () -> GridIO& {
    Dl_info info{};
    std::filesystem::path here;
    // The function's own address lies in the module's shared object, so dladdr gives that object's
    // path. If it fails, here stays empty and the places below are taken relative to the current
    // directory.
    if (dladdr(reinterpret_cast<void*>(&moduleGridIO), &info) != 0 && info.dli_fname)
      here = std::filesystem::path(info.dli_fname).parent_path();
    // The first place that holds the plug-in wins, so a copy beside the module goes before an
    // installed one. For a module in /usr/lib/python3/site-packages, "../.." leads to /usr/lib.
    for (const char* place : {".", "../bin", "../..", "../lib"}) {
      const std::filesystem::path candidate = here / place / kGridIOPluginName;
      // With an error code, exists() does not throw: a folder that cannot be looked into counts as
      // one without the plug-in, and the search goes on.
      std::error_code ec;
      if (std::filesystem::exists(candidate, ec)) return pluginGridIO(candidate.lexically_normal().string());
    }
    // No place holds the file: the loader is still given a definite path, the one beside the
    // module, and the outcome is left to it.
    return pluginGridIO((here / kGridIOPluginName).string());
  }();
  return io;
}

// The plug-in's layer keeps one window at a time, and GDAL's process-wide
// error handler and the options the plug-in sets are the host's again once
// a read or write is done.
std::mutex ioLock;
// Saves the host's GDAL state when made and puts it back when destroyed, also when the read or
// write throws. It must be made after ioLock is taken, so that it is destroyed before the lock is
// released: two of them overlapping would save each other's quiet handler as if it were the
// host's. Without CT_MODULE_GDAL the class is empty, hence the maybe_unused where it is made.
class HostGdalState {
 public:
#ifdef CT_MODULE_GDAL
  // CPLSetErrorHandler installs the quiet handler and returns the one it replaces, so a single
  // call both saves and switches.
  HostGdalState() : data_(CPLGetErrorHandlerUserData()), handler_(CPLSetErrorHandler(CPLQuietErrorHandler)) {
    for (size_t k = 0; k < 2; ++k) {
      // A null default tells an option that is not set from one set to an empty text. The value is
      // copied into a string because GDAL's pointer need not outlive a later change of the option.
      const char* v = CPLGetConfigOption(kOptions[k], nullptr);
      had_[k] = v != nullptr;
      if (v) values_[k] = v;
    }
  }
  ~HostGdalState() {
    // Setting an option to null removes it, which is how one the host had not set is left unset
    // again.
    for (size_t k = 0; k < 2; ++k) CPLSetConfigOption(kOptions[k], had_[k] ? values_[k].c_str() : nullptr);
    // The Ex form takes the user data too; the plain one would put the host's handler back without
    // the data it works on.
    CPLSetErrorHandlerEx(handler_, data_);
  }

 private:
  static constexpr const char* kOptions[2] = {"GDAL_VRT_ENABLE_RAWRASTERBAND", "GDAL_VRT_ENABLE_PYTHON"};
  // Must stay declared before handler_: members are initialised in order of declaration, and the
  // user data has to be read while the host's handler is still the current one.
  void* data_;
  CPLErrorHandler handler_;
  // Whether each option was set at all; values_ at the same index means something just when this
  // is true.
  bool had_[2] = {false, false};
  std::string values_[2];
#endif
};

// ---- one call's context ---------------------------------------------------

// The threads a call takes when it names none: set_threads' count, 0 for
// the programs' rule.
std::atomic<size_t> moduleThreads{0};

// Turns a call's threads= into a count. None takes the module's count, while an explicit 0 is
// passed on as 0 even after set_threads has named another number.
size_t threadsOf(const py::object& threads) {
  if (threads.is_none()) return moduleThreads.load();
  const int64_t n = threads.cast<int64_t>();
  // Refused before the cast to an unsigned type, where -1 would become the largest size_t.
  if (n < 0) throw py::value_error("channeltools: threads=" + std::to_string(n) + " is negative");
  return static_cast<size_t>(n);
}

// The context of one Python call: its threads, its progress callable, and
// Ctrl-C. Python is entered only from the calling thread, and only at the
// library's stage and block boundaries, briefly taking the GIL; the other
// threads of the call see the stop through a flag. A Python error (Ctrl-C's
// KeyboardInterrupt, or what the progress callable raised) is kept, the
// library stopped with Cancelled, and the error raised once the GIL is back.
// The library's messages become UserWarnings after the call.
// What a step's threads free stays in their malloc arenas, where the next
// step's large blocks, mapped apart, cannot use it: given back to the system
// as each stage starts and after a read, so that one step's scratch does
// not add to the next one's peak in a long-lived interpreter.
void giveBack() {
#ifdef __GLIBC__
  // The argument 0 asks glibc to keep no spare memory at the top of the heap. Other C libraries
  // have no such call, and giveBack then does nothing.
  malloc_trim(0);
#endif
}

// A function makes its Call first, checks its arguments while it still holds the GIL and so may
// throw Python errors, then does the work in compute() and builds its arrays afterwards. Code run
// inside compute() must not touch Python objects, not even their reference counts. The Call has to
// be made on the thread that runs compute(), since that is the thread allowed back into Python.
class Call {
 public:
  // stages: how many the call reports, when its steps cannot tell the
  // share done themselves (0: they tell it).
  Call(const py::object& threads, const py::object& progress, int stages = 0)
      : progress_(progress), owner_(std::this_thread::get_id()), stages_(stages) {
    // Checked here, with the GIL held, so that a wrong argument is refused before work starts
    // rather than at the first stage.
    if (!progress_.is_none() && !PyCallable_Check(progress_.ptr()))
      throw py::type_error("channeltools: progress is not callable");
    ctx_.threads = threadsOf(threads);
    ctx_.cancelled = [this] { return poll(); };
    ctx_.progress = [this](const char* stage, double fraction) { report(stage, fraction); };
    // Lines are collected rather than warned of at once: a warning needs the GIL and may itself
    // raise an error, which must not happen in the middle of the library's work.
    ctx_.message = [this](const std::string& line) { lines_.push_back(line); };
  }
  // The three callbacks in ctx_ capture this object's address, so a copy's callbacks would still
  // act on the original.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    // An error is still kept here when the library left compute() with another exception than
    // Cancelled, which passes raiseKept() by. Its references are dropped now; after a normal raise
    // the pointers are null.
    if (type_) {
      Py_XDECREF(type_);
      Py_XDECREF(value_);
      Py_XDECREF(trace_);
    }
  }

  const Context& ctx() const { return ctx_; }

  // fn() without the GIL; then the kept error, or the messages as warnings.
  template <class Fn>
  void compute(Fn&& fn) {
    // Just a flag is set in the handler below, because a Python exception may be raised only once
    // the GIL is held again.
    bool cancelled = false;
    {
      // The inner block ends the release: leaving it, normally or through an exception such as
      // Fatal, takes the GIL back before anything below or in the caller touches Python.
      py::gil_scoped_release free;
      try {
        fn();
      } catch (const Cancelled&) {
        cancelled = true;
      }
    }
    // The kept error comes before the plain "cancelled", so the caller sees KeyboardInterrupt or
    // the progress callable's own exception. It is raised even when fn() ran to its end after the
    // error was kept.
    raiseKept();
    // Reached when the library threw Cancelled while no Python error had been kept.
    if (cancelled) throw py::value_error("channeltools: cancelled");
    // PyErr_WarnEx returns nonzero when the host's filters turn warnings into errors; that error
    // is then raised and the lines after it are not shown. Stack level 1 places the warning at the
    // Python line that made the call.
    for (const std::string& line : lines_)
      if (PyErr_WarnEx(PyExc_UserWarning, line.c_str(), 1) != 0) throw py::error_already_set();
    // Emptied so that a second compute() on the same Call would not repeat the lines.
    lines_.clear();
  }

 private:
  // With the GIL: a Python error now pending is kept, and the call stops.
  void keep() {
    // The first error is the one reported. A later one is cleared, since no error may stay pending
    // when the GIL is given up again.
    if (!type_) PyErr_Fetch(&type_, &value_, &trace_);
    else PyErr_Clear();
    // The flag is what the call's other threads look at; they learn that they must stop without
    // entering Python.
    stop_ = true;
  }
  void raiseKept() {
    if (!type_) return;
    // PyErr_Restore takes over the three references, so the pointers are set to null next, or the
    // destructor would drop them a second time. error_already_set then picks the pending error up
    // and carries it through C++.
    PyErr_Restore(type_, value_, trace_);
    type_ = value_ = trace_ = nullptr;
    throw py::error_already_set();
  }
  bool poll() {
    // The flag is tested first, on whatever thread asks, so that a stop is seen at the cost of one
    // atomic read.
    if (stop_) return true;
    // Other threads leave here, before polled_, which is a plain member touched by the owner
    // alone, and before the GIL. False means there is no reason to stop yet.
    if (std::this_thread::get_id() != owner_) return false;
    // Signals are looked at a few times a second at most: the GIL may be
    // another Python thread's for a while.
    const auto now = std::chrono::steady_clock::now();
    // Looks are at least 20 ms apart, 50 a second at most, however often the library asks between
    // blocks.
    if (now - polled_ < std::chrono::milliseconds(20)) return false;
    polled_ = now;
    py::gil_scoped_acquire hold;
    // PyErr_CheckSignals runs the handlers of signals that have arrived; Python's own handler for
    // Ctrl-C leaves KeyboardInterrupt pending, which keep() stores.
    if (PyErr_CheckSignals() != 0) keep();
    return stop_;
  }
  void report(const char* stage, double fraction) {
    // Done whether or not there is a progress callable, and before the GIL is asked for, so other
    // Python threads are not held up by it.
    giveBack();
    // With 4 stages the calls report 0, 0.25, 0.5 and 0.75, whatever fraction the step gave; a
    // fifth stage would stay at 0.75, so the share never reaches 1 before the call is done.
    if (stages_ > 0) fraction = static_cast<double>(std::min(seen_, stages_ - 1)) / stages_;
    ++seen_;
    // Once stopped, the callable is not entered again, even if the library starts another stage
    // before it notices.
    if (progress_.is_none() || stop_) return;
    py::gil_scoped_acquire hold;
    try {
      // A negative fraction stands for a share that is not known and reaches Python as None. What
      // the callable returns is ignored; it can stop the call just by raising.
      progress_(stage, fraction < 0 ? py::object(py::none()) : py::object(py::float_(fraction)));
    } catch (py::error_already_set& e) {
      // Catching the exception took the error out of Python's state; restore() makes it pending
      // again, which is where keep() fetches it from.
      e.restore();
      keep();
    }
  }

  py::object progress_;
  std::thread::id owner_;
  int stages_, seen_ = 0;
  Context ctx_;
  // Written by the owner thread and read by the others while they work, hence atomic.
  std::atomic<bool> stop_{false};
  std::chrono::steady_clock::time_point polled_{};
  std::vector<std::string> lines_;
  // Owned references to the kept error's parts. A null type_ means that nothing is kept, whatever
  // the other two hold.
  PyObject *type_ = nullptr, *value_ = nullptr, *trace_ = nullptr;
};

// ---- geometry ------------------------------------------------------------

GridGeometry geometryOf(int32_t nrows, int32_t ncols, const std::vector<double>& gt, const std::string& crs) {
  // The size is checked first because the tests below index up to gt[5].
  if (gt.size() != 6) throw py::value_error("channeltools: a geotransform is six numbers, not " + std::to_string(gt.size()));
  for (double v : gt)
    if (!std::isfinite(v)) throw py::value_error("channeltools: the geotransform holds a value that is not finite");
  // In GDAL's order these two are the rotation terms: how x changes with the row and y with the
  // column. A grid here has only one cell size and a box, which cannot express them.
  if (gt[2] != 0 || gt[4] != 0) throw py::value_error("channeltools: the geotransform's cells are rotated");
  if (!(gt[1] > 0) || !(gt[5] < 0))
    throw py::value_error("channeltools: the geotransform's rows do not run from north to south");
  // Compared exactly: 30 with -30 passes, 30 with -30.0001 does not.
  if (gt[1] != -gt[5]) throw py::value_error("channeltools: the geotransform's cells are not square");
  GridGeometry g;
  g.ncols = ncols;
  g.nrows = nrows;
  g.cellsize = gt[1];
  g.dx = g.dy = static_cast<float>(gt[1]);
  g.bndbox[0] = gt[0];
  g.bndbox[3] = gt[3];
  // The box is west, south, east, north. With an origin of (500000, 4200000), 30 m cells, 100 rows
  // and 200 columns, south is 4200000 - 3000 = 4197000 and east is 500000 + 6000 = 506000. The row
  // step gt[5] is negative, hence the plus sign.
  g.bndbox[1] = gt[3] + nrows * gt[5];
  g.bndbox[2] = gt[0] + ncols * gt[1];
  g.crs = crs;
  return g;
}

py::tuple geotransformOf(const GridGeometry& g) {
  // The reverse of geometryOf: the north-west corner and one cell size for both steps, the row
  // step negated since rows run southwards.
  return py::make_tuple(g.bndbox[0], g.cellsize, 0.0, g.bndbox[3], 0.0, -g.cellsize);
}

// ---- arrays in -----------------------------------------------------------

// A 2-D array read in place through its strides, whatever its layout.
struct Input {
  // Holds a reference to the numpy array, so base and what is derived from it stay valid for as
  // long as this Input lives.
  py::array array;
  int32_t nrows = 0, ncols = 0;
  const char* base = nullptr;
  // In bytes, as numpy gives them. They may be negative for a flipped view: base is the address of
  // cell (0, 0), not the lowest address, so the sums below still land in the array.
  ssize_t rowStride = 0, colStride = 0;
  char kind = 0;  // numpy's: 'f' float, 'i' signed, 'u' unsigned
  size_t itemsize = 0;

  bool columnMajor(size_t size, char k) const {
    // Rows must follow each other without gaps and columns must be exactly nrows cells apart. For
    // float32 with 3 rows that is a row stride of 4 and a column stride of 12. With a single row
    // the row stride is never stepped along, so its value does not matter.
    return kind == k && itemsize == size && colStride == static_cast<ssize_t>(size) * nrows &&
           (rowStride == static_cast<ssize_t>(size) || nrows == 1);
  }
  template <class T>
  T get(int32_t c, int32_t r) const {
    return *reinterpret_cast<const T*>(base + r * rowStride + c * colStride);
  }
  // The cell as a float, as a grid read as float takes it.
  float real(int32_t c, int32_t r) const {
    // The strides are 64-bit, so the products are too, and a row or column number does not
    // overflow on a large grid.
    const char* at = base + r * rowStride + c * colStride;
    switch (kind) {
      case 'f':
        // inputOf admits just 4 and 8 byte floats, so whatever is not 4 is a double. Narrowing
        // rounds to the nearest float.
        return itemsize == 4 ? *reinterpret_cast<const float*>(at) : static_cast<float>(*reinterpret_cast<const double*>(at));
      case 'i':
        switch (itemsize) {
          case 1: return *reinterpret_cast<const int8_t*>(at);
          case 2: return *reinterpret_cast<const int16_t*>(at);
          // A float holds whole numbers exactly up to 2^24: 16777217 becomes 16777216. The 8 and
          // 16 bit types above are always exact.
          case 4: return static_cast<float>(*reinterpret_cast<const int32_t*>(at));
          default: return static_cast<float>(*reinterpret_cast<const int64_t*>(at));
        }
      default:
        switch (itemsize) {
          case 1: return *reinterpret_cast<const uint8_t*>(at);
          case 2: return *reinterpret_cast<const uint16_t*>(at);
          case 4: return static_cast<float>(*reinterpret_cast<const uint32_t*>(at));
          default: return static_cast<float>(*reinterpret_cast<const uint64_t*>(at));
        }
    }
  }
  // For signed and unsigned arrays only: a float's bytes would be read here as an unsigned number.
  // Callers make sure of the kind first, through inputOf's integers flag or by testing kind.
  int64_t integer(int32_t c, int32_t r) const {
    const char* at = base + r * rowStride + c * colStride;
    if (kind == 'i') {
      switch (itemsize) {
        case 1: return *reinterpret_cast<const int8_t*>(at);
        case 2: return *reinterpret_cast<const int16_t*>(at);
        case 4: return *reinterpret_cast<const int32_t*>(at);
        default: return *reinterpret_cast<const int64_t*>(at);
      }
    }
    switch (itemsize) {
      case 1: return *reinterpret_cast<const uint8_t*>(at);
      case 2: return *reinterpret_cast<const uint16_t*>(at);
      case 4: return *reinterpret_cast<const uint32_t*>(at);
      // Values past the signed range are held at its top. Converted directly, 2^64 - 1 would turn
      // into -1, which as a D8 code means no data and would pass the check.
      default: return static_cast<int64_t>(std::min<uint64_t>(*reinterpret_cast<const uint64_t*>(at), INT64_MAX));
    }
  }
};

// integers: whether integer arrays are what the function takes (D8 codes)
// rather than elevations (real numbers of any kind).
Input inputOf(const py::handle& object, const char* what, bool integers) {
  // Lists and other sequences are refused rather than converted, so that no hidden copy is made.
  if (!py::isinstance<py::array>(object))
    throw py::type_error(std::string("channeltools: the ") + what + " is not a numpy array");
  Input in;
  in.array = py::reinterpret_borrow<py::array>(object);
  const py::dtype dt = in.array.dtype();
  in.kind = dt.kind();
  in.itemsize = static_cast<size_t>(dt.itemsize());
  // Half and extended precision fail this test, and bool and complex arrays have kinds of their
  // own, so real() and integer() need cases for 1, 2, 4 and 8 bytes alone.
  const bool real = in.kind == 'f' && (in.itemsize == 4 || in.itemsize == 8);
  const bool whole = (in.kind == 'i' || in.kind == 'u') && in.itemsize <= 8;
  if (integers ? !whole : !(real || whole))
    throw py::type_error(std::string("channeltools: the ") + what + " has cells of type " +
                         py::str(static_cast<const py::handle&>(dt)).cast<std::string>() + (integers ? ", not integers" : ", not real numbers"));
  if (in.array.ndim() != 2)
    throw py::value_error(std::string("channeltools: the ") + what + " has " + std::to_string(in.array.ndim()) +
                          " dimensions, not 2 (rows, columns)");
  const ssize_t rows = in.array.shape(0), cols = in.array.shape(1);
  // Refused here so that the steps can count on at least one row and one column.
  if (rows < 1 || cols < 1) throw py::value_error(std::string("channeltools: the ") + what + " has no cells");
  // Both sides are known to fit 31 bits before they are multiplied, so the 64-bit product cannot
  // overflow. 65536 x 65536 is exactly 2^32 and is refused; 65536 x 65535 passes.
  if (rows > INT32_MAX || cols > INT32_MAX || static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) >= (uint64_t{1} << 32))
    throw py::value_error(std::string("channeltools: the ") + what + " has too many cells");
  in.nrows = static_cast<int32_t>(rows);
  in.ncols = static_cast<int32_t>(cols);
  in.base = static_cast<const char*>(in.array.data());
  in.rowStride = in.array.strides(0);
  in.colStride = in.array.strides(1);
  return in;
}

std::string crsText(const py::object& crs) {
  // An empty text stands for no coordinate system throughout the module; geometryOf stores it as
  // it is and the crs property turns it back into None.
  if (crs.is_none()) return {};
  if (py::isinstance<py::str>(crs)) return crs.cast<std::string>();
  // rasterio's and pyproj's CRS objects give their WKT.
  if (py::hasattr(crs, "to_wkt")) return crs.attr("to_wkt")().cast<std::string>();
  throw py::type_error("channeltools: the crs is neither WKT text nor an object with to_wkt()");
}

std::vector<double> transformOf(const py::object& gt) {
  // rasterio's Affine gives GDAL's order through to_gdal().
  if (py::hasattr(gt, "to_gdal")) return gt.attr("to_gdal")().cast<std::vector<double>>();
  try {
    // Only the kind of the elements is settled here. The number of values is checked by
    // geometryOf, which every transform goes to next.
    return gt.cast<std::vector<double>>();
  } catch (const py::cast_error&) {
    throw py::type_error("channeltools: the geotransform is not a sequence of six numbers");
  }
}

// Input arrays copied, for the tests that check that a view is read in
// place and that no step copies its input twice.
std::atomic<size_t> inputCopies{0};

// The surface: one copy, NaN (and nodata) as no data.
Cells<float> surfaceFrom(const Input& in, const GridGeometry& g, float nodata, size_t& withData, const Context& ctx) {
  // The counter is atomic because this runs with the GIL released, where two Python threads' calls
  // can overlap.
  ++inputCopies;
  Cells<float> z(g.cells());
  // The cells are read through the raw strides, without a Python call, so this can run with the
  // GIL released. The count of cells with data comes back through withData.
  withData =
      surfaceOf(g, nodata, [&](int32_t c, int32_t r) { return in.real(c, r); }, std::span<float>(z), nullptr, ctx);
  return z;
}

// An input's cells in the library's column-major layout: the array's own
// memory when it is laid out so (its Input keeps it alive while the view is
// used), else one copy.
template <class T>
struct ColumnMajor {
  // Empty when cells looks into the array itself. Otherwise cells points into this buffer, which
  // keeps its address when the struct is moved; a copy of the struct would still point into the
  // original's.
  Cells<T> copy;
  std::span<const T> cells;
};

// A read-only float surface: the array itself when it is column-major
// float32.
ColumnMajor<float> surfaceView(const Input& in, const GridGeometry& g, const Context& ctx) {
  ColumnMajor<float> s;
  // Read as it stands: only NaN marks a cell without data, since the functions that use this view
  // take no nodata value.
  if (in.columnMajor(4, 'f')) {
    s.cells = {reinterpret_cast<const float*>(in.base), g.cells()};
    return s;
  }
  size_t withData = 0;
  // The count of cells with data is of no use here; NaN as nodata means that no elevation value is
  // singled out.
  s.copy = surfaceFrom(in, g, std::numeric_limits<float>::quiet_NaN(), withData, ctx);
  s.cells = s.copy;
  return s;
}

// ---- arrays out ----------------------------------------------------------

// Column-major cells as a (nrows, ncols) Fortran-ordered array owning them.
template <class T, class A>
py::array arrayOf(std::vector<T, A>&& cells, const GridGeometry& g) {
  // The cells move to a vector on the heap, which takes the buffer over without copying it, and
  // the capsule deletes that vector when numpy lets go of the array's base. This makes Python
  // objects, so it must run with the GIL, after compute().
  auto* owned = new std::vector<T, A>(std::move(cells));
  py::capsule free(owned, [](void* p) { delete static_cast<std::vector<T, A>*>(p); });
  // Given a base object, pybind11 wraps the memory instead of copying it. The strides are in
  // bytes: one cell from row to row, nrows cells from column to column.
  return py::array_t<T>({static_cast<ssize_t>(g.nrows), static_cast<ssize_t>(g.ncols)},
                        {static_cast<ssize_t>(sizeof(T)), static_cast<ssize_t>(sizeof(T)) * g.nrows}, owned->data(),
                        free);
}

// Clears numpy's flag on this one array object; the memory itself stays writable for the library.
void readOnly(py::array& a) { py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_; }

// A view of cells that owner keeps.
template <class T>
py::array viewOf(const T* cells, const GridGeometry& g, py::handle owner) {
  py::array a = py::array_t<T>({static_cast<ssize_t>(g.nrows), static_cast<ssize_t>(g.ncols)},
                               {static_cast<ssize_t>(sizeof(T)), static_cast<ssize_t>(sizeof(T)) * g.nrows}, cells, owner);
  // pybind11 marks an array over a foreign base as writable, so the flag has to be cleared by hand
  // or a caller could change the network's own cells. The owner, as the base, lives at least as
  // long as the view.
  readOnly(a);
  return a;
}

// ---- the network ---------------------------------------------------------

// The grids demnet writes: p the network's own, the others made from the
// filled surface and the D8 codes when asked for.
enum Made : size_t { kP, kAd8, kSd8, kSca, kSlp, kMadeCount };
// In the order of Made: gridOf turns a name's position here into the enum value, and files and
// names follow the same order.
constexpr const char* kMadeNames[kMadeCount] = {"p", "ad8", "sd8", "sca", "slp"};

// Comes in two states. extract_network fills geometry, z and p and sets hasGrids last;
// read_network leaves all of these at their defaults and gives records and file names. Code that
// uses z, p or the cell size must ask hasGrids first.
struct PyNetwork {
  GridGeometry geometry;
  bool hasGrids = false;
  Network net;
  // All the other grids are made from these two, so they are what the
  // network keeps: 6 bytes a cell.
  Cells<float> z;  // the filled surface, NaN without data
  // The D8 codes, column-major and on the same cells as z. grids["p"] is a view of this buffer, so
  // it must not be resized or replaced once the network has been handed to Python.
  Cells<int16_t> p;
  // Weak references to the grids last handed out: asked again while the
  // caller holds one, the same array, and none is kept once the caller lets
  // it go.
  py::object made[kMadeCount];
  // These texts stand in for paths on a network made from an array; statisticsSettings compares
  // linkFile with this one.
  std::string linkFile = "<network>", coordFile = "<network>";
  netstats::SourceRun source;  // demnet's record beside a network read from its files
};

Cells<float> madeFloats(const PyNetwork& n, Made k, const Context& ctx) {
  const GridGeometry& g = n.geometry;
  // p and ad8 are dealt with by the caller and must not come here: whatever is neither sd8 nor slp
  // falls through to the D-infinity area.
  if (k == kSd8) {
    ctx.stage("D8 slope", 0);
    return slopes(g, n.z, n.p, ctx);
  }
  ctx.stage("D-infinity flow, area and slope", 0);
  DinfFlow flow = dinfFlow(g, n.z, n.p, ctx);
  // The slope is a by-product of the flow pass, so slp is done here and the area is not summed.
  if (k == kSlp) return std::move(flow.slope);
  // Frees the slope before the area is summed; the peak would otherwise hold 4 bytes a cell that
  // nobody needs.
  flow.slope = Cells<float>();
  return dinfArea(g, std::move(flow), Spread{}, ctx);
}

// A made grid still held by the caller, or None.
py::object heldGrid(const PyNetwork& n, Made k) {
  // The entry is null until the grid has first been handed out. PyWeakref_GetObject returns a
  // borrowed reference, None once the array is gone, and borrowing it into a py::object takes a
  // reference of our own that keeps the array alive from here on.
  return n.made[k] ? py::reinterpret_borrow<py::object>(PyWeakref_GetObject(n.made[k].ptr())) : py::object(py::none());
}

py::object gridOf(py::object self, const std::string& name, const py::object& threads, const py::object& progress) {
  Call call(threads, progress);
  PyNetwork& n = self.cast<PyNetwork&>();
  // KeyError rather than ValueError, both here and for an unknown name, because Python's Mapping,
  // which Grids derives from, relies on it for get() and for the in operator.
  if (!n.hasGrids) throw py::key_error(name);
  const auto* at = std::find(std::begin(kMadeNames), std::end(kMadeNames), name);
  if (at == std::end(kMadeNames)) throw py::key_error(name);
  const Made k = static_cast<Made>(at - std::begin(kMadeNames));
  // Asked before any work: while a caller still holds the array, nothing is computed.
  if (py::object held = heldGrid(n, k); !held.is_none()) return held;
  py::array a;
  if (k == kP) {
    // No step runs for p. The view has the Python object self as its base, which keeps the network
    // alive after the caller has dropped it.
    a = viewOf(n.p.data(), n.geometry, self);
  } else if (k == kAd8) {
    Cells<int32_t> ad8;
    call.compute([&] {
      call.ctx().stage("D8 area", 0);
      ad8 = contributingArea(n.geometry, n.p, Spread{}, call.ctx());
    });
    a = arrayOf(std::move(ad8), n.geometry);
  } else {
    Cells<float> v;
    call.compute([&] { v = madeFloats(n, k, call.ctx()); });
    a = arrayOf(std::move(v), n.geometry);
  }
  // Shared by every caller that asks while it is held.
  readOnly(a);
  // A weak reference does not keep the grid: once the last holder drops the array, its capsule
  // frees the cells and heldGrid gives None.
  n.made[k] = py::weakref(a);
  return a;
}

py::list gridNames(const PyNetwork& n) {
  py::list names;
  // A network without grids has an empty mapping, so iterating over it asks for nothing that
  // gridOf would refuse.
  if (!n.hasGrids) return names;
  for (const char* name : kMadeNames) names.append(name);
  return names;
}

ChannelNetwork channelNetwork(const PyNetwork& n) {
  ChannelNetwork c{ChannelNetwork::Unbounded{}};
  // The records are copied, so the tools work on a network of their own and the Python object's
  // stays as it is however they treat theirs.
  c.links = n.net.links;
  c.points = n.net.points;
  c.linkCount = static_cast<int32_t>(c.links.size());
  c.pointCount = static_cast<int32_t>(c.points.size());
  c.linkFileName = n.linkFile;
  c.coordFileName = n.coordFile;
  return c;
}

template <class T, class Get>
py::array column(size_t n, Get get) {
  // A fresh array that owns its memory, filled by calling get for each index in turn. With n = 0
  // it is an empty column of the right type, so a table keeps its columns even without rows.
  py::array_t<T> a(static_cast<ssize_t>(n));
  T* out = a.mutable_data();
  for (size_t i = 0; i < n; ++i) out[i] = get(i);
  return a;
}

py::dict linkColumns(const std::vector<LinkRecord>& l) {
  py::dict d;
  // The record's own first value, not its position in the list, so the column holds what the tree
  // file says.
  d["link_no"] = column<int32_t>(l.size(), [&](size_t i) { return l[i].firstValue; });
  d["start_point"] = column<int32_t>(l.size(), [&](size_t i) { return l[i].startPoint; });
  d["end_point"] = column<int32_t>(l.size(), [&](size_t i) { return l[i].endPoint; });
  d["downstream_link"] = column<int32_t>(l.size(), [&](size_t i) { return l[i].downstreamLink; });
  d["upstream_link1"] = column<int32_t>(l.size(), [&](size_t i) { return l[i].upstreamLink1; });
  d["upstream_link2"] = column<int32_t>(l.size(), [&](size_t i) { return l[i].upstreamLink2; });
  d["strahler"] = column<int32_t>(l.size(), [&](size_t i) { return l[i].order; });
  return d;
}

py::dict pointColumns(const std::vector<PointRecord>& p) {
  py::dict d;
  d["x"] = column<float>(p.size(), [&](size_t i) { return p[i].x; });
  d["y"] = column<float>(p.size(), [&](size_t i) { return p[i].y; });
  d["distance"] = column<float>(p.size(), [&](size_t i) { return p[i].distance; });
  d["elevation"] = column<float>(p.size(), [&](size_t i) { return p[i].elevation; });
  d["area"] = column<float>(p.size(), [&](size_t i) { return p[i].area; });
  return d;
}

// A raster unless the prefix names an ASCII grid (.asc, .txt or no extension).
bool rasterByName(const std::string& prefix) {
  // Judged by the last part of the path alone: "run.1/dem" has no extension and gives ASCII,
  // "dem.tif" and "dem.v2" give a raster. The comparison minds case, so ".ASC" counts as a raster.
  const std::string ext = std::filesystem::path(prefix).extension().string();
  return !(ext.empty() || ext == ".asc" || ext == ".txt");
}

// demnet's files, each grid made (unless the caller holds it), written and
// freed in turn as demnet writes them, so that at most the D-infinity
// stage's grids are held beside the network's own.
void writeNetworkFiles(py::object self, const std::string& prefix, const py::object& raster,
                       const py::object& threads, const py::object& progress) {
  Call call(threads, progress);
  const PyNetwork& n = self.cast<const PyNetwork&>();
  if (!n.hasGrids) throw py::value_error("channeltools: this network holds no grids (it was read from its files)");
  const bool asRaster = raster.is_none() ? rasterByName(prefix) : raster.cast<bool>();
  // Filled in by the first nameAdd and handed to stemName further down, so the grids and the
  // network's own files are named from one split of the prefix.
  int stem = 0;
  std::string names[kMadeCount];
  names[kP] = nameAdd(prefix, kMadeNames[kP], &stem);
  for (size_t k = kAd8; k < kMadeCount; ++k) names[k] = nameAdd(prefix, kMadeNames[k]);
  const GridGeometry& g = n.geometry;
  GridGeometry out = g;
  out.nodata = kNoData;
  out.filetype = asRaster ? GRID_ARCVIEW : GRID_ASCII;
  // Strong references taken while the GIL is held. They keep the arrays alive until the files are
  // written, even if another Python thread drops its own meanwhile; ready has the bare addresses,
  // since the arrays cannot be touched inside compute().
  py::object held[kMadeCount];
  const void* ready[kMadeCount] = {};
  for (size_t k = 0; k < kMadeCount; ++k) {
    held[k] = heldGrid(n, static_cast<Made>(k));
    if (!held[k].is_none()) ready[k] = held[k].cast<py::array>().data();
  }
  call.compute([&] {
    const Context& ctx = call.ctx();
    ctx.stage("writing the grids", 0);
    auto write = [&](const std::string& name, auto cells) {
      // Taken for each grid rather than for the whole call, so that other calls can read and write
      // while this one computes its next grid. Declared before host, it is released after GDAL's
      // state has been put back.
      std::lock_guard<std::mutex> hold(ioLock);
      [[maybe_unused]] HostGdalState host;
      if constexpr (std::is_same_v<decltype(cells), std::span<const int32_t>>)
        writeAreaGrid(name, out, cells, moduleGridIO());
      else
        writeGrid(name, out, cells, moduleGridIO());
    };
    auto floats = [&](Made k, const Cells<float>& own) {
      // Reads the caller's array when there is one and own otherwise. The caller's array is
      // read-only and was made from the same surface and codes, so both give the same file.
      return ready[k] ? std::span<const float>(static_cast<const float*>(ready[k]), g.cells())
                      : std::span<const float>(own);
    };
    write(names[kP], std::span<const int16_t>(n.p));
    {
      Cells<int32_t> own;
      // Skipped when the caller holds the grid. The block around each grid ends its buffer's life
      // before the next grid is made.
      if (!ready[kAd8]) own = contributingArea(g, n.p, Spread{}, ctx);
      write(names[kAd8], ready[kAd8] ? std::span<const int32_t>(static_cast<const int32_t*>(ready[kAd8]), g.cells())
                                     : std::span<const int32_t>(own));
    }
    {
      Cells<float> own;
      if (!ready[kSd8]) own = slopes(g, n.z, n.p, ctx);
      write(names[kSd8], floats(kSd8, own));
    }
    // One D-infinity pass for both, the slope written and freed before the area.
    {
      DinfFlow flow;
      // One pass serves both grids and is skipped only when the caller holds both: with just slp
      // held, the area still needs the flow.
      if (!ready[kSlp] || !ready[kSca]) flow = dinfFlow(g, n.z, n.p, ctx);
      write(names[kSlp], floats(kSlp, flow.slope));
      // The slope must be on disk before this. Dropping it here keeps its 4 bytes a cell out of
      // the area's peak, the highest of the call.
      flow.slope = Cells<float>();
      Cells<float> own;
      if (!ready[kSca]) own = dinfArea(g, std::move(flow), Spread{}, ctx);
      write(names[kSca], floats(kSca, own));
    }
    ctx.stage("writing the network", 0.5);
    writeNetwork(networkText(n.net, ctx), stemName(prefix, stem, "tree.dat"), stemName(prefix, stem, "coord.dat"));
    // Without a coordinate system no .prj is written.
    if (!out.crs.empty()) writeCrsFile(stemName(prefix, stem, ".prj"), out.crs);
  });
}

// ---- the functions -------------------------------------------------------

Fill fillMethod(const std::string& method) {
  // The names are matched exactly. Callers ask before compute(), because the refusal is a Python
  // error and needs the GIL.
  if (method == "level") return Fill::Level;
  if (method == "epsilon") return Fill::Epsilon;
  throw py::value_error("channeltools: the fill '" + method + "' is neither 'level' nor 'epsilon'");
}

float nodataOf(const py::object& nodata) {
  // NaN equals no number, so without a nodata value no elevation is taken for one.
  if (nodata.is_none()) return std::numeric_limits<float>::quiet_NaN();
  // Narrowed the way Input::real narrows a float64 cell, so a nodata of 0.1 equals a cell of 0.1
  // although a float cannot hold it exactly.
  return static_cast<float>(nodata.cast<double>());
}

py::array fillArray(const py::object& dem, const py::object& gt, const py::object& crs, const py::object& nodata,
                    const std::string& method, const py::object& threads, const py::object& progress) {
  Call call(threads, progress);
  const Input in = inputOf(dem, "DEM", false);
  const GridGeometry g = geometryOf(in.nrows, in.ncols, transformOf(gt), crsText(crs));
  const Fill how = fillMethod(method);
  const float missing = nodataOf(nodata);
  // Declared outside the work so that the cells outlive it: arrayOf needs the GIL and can run only
  // after compute().
  Cells<float> z;
  call.compute([&] {
    size_t withData = 0;
    z = surfaceFrom(in, g, missing, withData, call.ctx());
    call.ctx().stage("filling depressions", 0);
    // Works in place on the copy surfaceFrom made; the caller's DEM is not changed.
    fillDepressions(g, z, how, call.ctx());
  });
  return arrayOf(std::move(z), g);
}

Cells<int16_t> directionsOf(const GridGeometry& g, std::span<const float> z, const Context& ctx) {
  Cells<int16_t> p(g.cells());
  // The codes must be there before drainFlats, which is given the same p and settles the flats in
  // it.
  flowDirections(g, z, p, ctx);
  drainFlats(g, z, p, flatSplit(g, ctx), ctx);
  return p;
}

py::array flowDirectionsArray(const py::object& filled, const py::object& gt, const py::object& crs,
                              const py::object& threads, const py::object& progress) {
  Call call(threads, progress);
  const Input in = inputOf(filled, "filled DEM", false);
  const GridGeometry g = geometryOf(in.nrows, in.ncols, transformOf(gt), crsText(crs));
  Cells<int16_t> p;
  call.compute([&] {
    // Lives only as long as the work, while in keeps the numpy array alive behind it. The codes go
    // to a buffer of their own, so the caller's surface is just read.
    const ColumnMajor<float> z = surfaceView(in, g, call.ctx());
    call.ctx().stage("D8 flow directions", 0);
    p = directionsOf(g, z.cells, call.ctx());
  });
  return arrayOf(std::move(p), g);
}

// D8 codes checked (-1 without data, 0 to 8), as int16 column-major: the
// array itself when it is that already.
// The cells of a D8 code array as int16 (codes out of range as 99, so that
// checkCodes names them).
void copyCodes(const Input& in, const GridGeometry& g, std::span<int16_t> out) {
  ++inputCopies;
  for (int32_t c = 0; c < g.ncols; ++c)
    for (int32_t r = 0; r < g.nrows; ++r) {
      const int64_t v = in.integer(c, r);
      // The range is tested before the cast, which keeps the low 16 bits alone: 65537 would become
      // 1, a valid code for east. 99 lies outside the codes and so is caught by checkCodes.
      out[g.index(c, r)] = static_cast<int16_t>(v >= -1 && v <= 8 ? v : 99);
    }
}

void checkCodes(const Input& in, const GridGeometry& g, std::span<const int16_t> cells) {
  for (size_t i = 0; i < g.cells(); ++i) {
    const int16_t v = cells[i];
    if (v < -1 || v > 8)
      throw Fatal("channeltools: the D8 direction at row " + std::to_string(g.row(i)) + ", column " +
                  std::to_string(g.column(i)) + " is " + std::to_string(in.integer(g.column(i), g.row(i))) +
                  ", not a code from -1 (no data) to 8");
  }
}

ColumnMajor<int16_t> codesOf(const Input& in, const GridGeometry& g) {
  ColumnMajor<int16_t> codes;
  // Read in place when the array is column-major int16 already; other layouts and integer types
  // are copied. Either way the codes are checked before a step sees them, so a step can rely on -1
  // to 8.
  if (in.columnMajor(2, 'i')) {
    codes.cells = {reinterpret_cast<const int16_t*>(in.base), g.cells()};
  } else {
    codes.copy = Cells<int16_t>(g.cells());
    copyCodes(in, g, codes.copy);
    codes.cells = codes.copy;
  }
  checkCodes(in, g, codes.cells);
  return codes;
}

py::array flowAccumulationArray(const py::object& directions, const py::object& threads, const py::object& progress) {
  Call call(threads, progress);
  const Input in = inputOf(directions, "directions", true);
  GridGeometry g;
  g.ncols = in.ncols;
  g.nrows = in.nrows;
  // The area is counted in cells, so the function asks for no geotransform and a cell size of 1 is
  // enough.
  g.cellsize = 1;
  Cells<int32_t> ad8;
  call.compute([&] {
    const ColumnMajor<int16_t> p = codesOf(in, g);
    call.ctx().stage("D8 area", 0);
    ad8 = contributingArea(g, p.cells, Spread{}, call.ctx());
  });
  return arrayOf(std::move(ad8), g);
}

py::tuple dinfArrays(const py::object& filled, const py::object& gt, const py::object& crs,
                     const py::object& threads, const py::object& progress) {
  Call call(threads, progress);
  const Input in = inputOf(filled, "filled DEM", false);
  const GridGeometry g = geometryOf(in.nrows, in.ncols, transformOf(gt), crsText(crs));
  Cells<float> sca, slp;
  call.compute([&] {
    const Context& ctx = call.ctx();
    const ColumnMajor<float> z = surfaceView(in, g, call.ctx());
    ctx.stage("D8 flow directions", 0);
    // Computed just for the D-infinity flow and freed with the lambda; the caller gets the area
    // and the slope.
    const Cells<int16_t> p = directionsOf(g, z.cells, ctx);
    ctx.stage("D-infinity flow, area and slope", 0.5);
    DinfFlow flow = dinfFlow(g, z.cells, p, ctx);
    // Taken out before flow is moved into dinfArea on the next line, after which its members may
    // no longer be used.
    slp = std::move(flow.slope);
    sca = dinfArea(g, std::move(flow), Spread{}, ctx);
  });
  return py::make_tuple(arrayOf(std::move(sca), g), arrayOf(std::move(slp), g));
}

std::string numberText(double v) {
  std::ostringstream s;
  // 17 significant digits bring a double back exactly when the text is parsed again. 5 gives "5"
  // and 0.1 gives "0.10000000000000001".
  s.precision(17);
  s << v;
  return s.str();
}

// Tiles of the D8 area: a tile's work (its area, codes and halo, some 10
// bytes a cell) a few MB a thread.
constexpr int32_t kNetworkTile = 256;

std::unique_ptr<PyNetwork> extractNetwork(const py::object& dem, const py::object& gt, const py::object& crs,
                                          const py::object& thresholdCells, const py::object& area,
                                          const py::object& outlet, double snap, const std::string& fill,
                                          const py::object& nodata,
                                          const py::object& threads, const py::object& progress) {
  // demnet's stages up to the network: the D8 routing's three and the network (the
  // other grids are made on request).
  Call call(threads, progress, 4);
  const Input in = inputOf(dem, "DEM", false);
  // Owned here until the return, so an error on the way frees what has been made and Python never
  // sees a half-filled network.
  auto n = std::make_unique<PyNetwork>();
  n->geometry = geometryOf(in.nrows, in.ncols, transformOf(gt), crsText(crs));
  const GridGeometry& g = n->geometry;
  const bool epsilon = fillMethod(fill) == Fill::Epsilon;
  const float missing = nodataOf(nodata);
  NetworkRequest request;
  // Equal answers mean that both were given or both were left out; either way the threshold would
  // not be settled.
  if (thresholdCells.is_none() == area.is_none())
    throw py::value_error("channeltools: give one of threshold_cells and area");
  request.byArea = !area.is_none();
  request.given = (request.byArea ? area : thresholdCells).cast<double>();
  request.givenText = numberText(request.given);
  // Written as a negated comparison so that NaN, which fails every comparison, is refused along
  // with 0 and negative numbers; infinity needs the second test.
  if (!(request.given > 0) || !std::isfinite(request.given))
    throw py::value_error(request.byArea ? "demnet: the channel area '" + request.givenText +
                                               "' is not a positive number of map units squared"
                                         : "demnet: the channel threshold '" + request.givenText +
                                               "' is not a positive number of cells");
  if (!outlet.is_none()) {
    const auto xy = outlet.cast<std::vector<double>>();
    if (xy.size() != 2) throw py::value_error("channeltools: the outlet is two numbers, x and y in map units");
    request.outletGiven = true;
    for (int k = 0; k < 2; ++k) {
      // The number is for the search and its text for messages, so both are set from the same
      // value.
      request.outletAt[k] = xy[static_cast<size_t>(k)];
      request.outletText[k] = numberText(xy[static_cast<size_t>(k)]);
      if (!std::isfinite(xy[static_cast<size_t>(k)]))
        throw py::value_error("demnet: the outlet coordinate '" + request.outletText[k] + "' is not a number");
    }
  }
  request.snap = snap;
  request.snapText = numberText(snap);
  // A radius of 0 is accepted. NaN fails the comparison and is refused with the negative numbers.
  if (!(snap >= 0) || !std::isfinite(snap))
    throw py::value_error("demnet: the snap radius '" + request.snapText + "' is not a number of cells of 0 or more");
  call.compute([&] {
    const Context& ctx = call.ctx();
    size_t withData = 0;
    Cells<float> z = surfaceFrom(in, g, missing, withData, call.ctx());
    // Asked before routing, which would have no cell to start from.
    if (withData == 0) throw Fatal("demnet: the DEM '<array>' has no cell with data");
    // z goes in as the DEM's copy and is the filled surface afterwards, which is why the tracing
    // below and the network kept for later both take it from here.
    Cells<int16_t> p = routeCodes(g, z, epsilon, nullptr, ctx);
    // The D8 area worked by tiles, never whole: made again when asked for,
    // a tenth of the routing's time, rather than held.
    n->net = traceNetworkByTiles(g, z, p, request, "<array>", kNetworkTile, ctx);
    // Moved only after the tracing, which still reads both. No cell is copied, and the buffers
    // live on as the network's own.
    n->z = std::move(z);
    n->p = std::move(p);
  });
  // Set last, once the surface and the codes are in place, because other functions take it as
  // leave to use them.
  n->hasGrids = true;
  return n;
}

std::unique_ptr<PyNetwork> readNetwork(const std::string& prefix,
                                       const py::object& threads, const py::object& progress) {
  Call call(threads, progress);
  auto n = std::make_unique<PyNetwork>();
  int stem = 0;
  // Called for stem alone, which the two file names below need; the grid's name it returns is not
  // used and no grid is read.
  nameAdd(prefix, "p", &stem);
  n->linkFile = stemName(prefix, stem, "tree.dat");
  n->coordFile = stemName(prefix, stem, "coord.dat");
  ChannelNetwork c;
  call.compute([&] {
    call.ctx().stage("reading the network", 0);
    n->source = netstats::readSourceRun(n->linkFile);
    c = loadWholeNetwork(n->linkFile, n->coordFile);
  });
  // c is not needed after this, so its records are moved. The geometry and the grids stay empty
  // and hasGrids stays false.
  n->net.links = std::move(c.links);
  n->net.points = std::move(c.points);
  return n;
}

py::list shapes(const std::vector<Vertex>& vertices, size_t count, auto shapeOf) {
  py::list out;
  for (size_t i = 0; i < count; ++i) {
    // A shape is a run in the shared list of vertices: first = 10 and count = 3 take vertices 10
    // to 12 and fill o[0] to o[5], x and y in turn, as a row-major array of 3 rows and 2 columns.
    const Shape s = shapeOf(i);
    py::array_t<double> xy({static_cast<ssize_t>(s.count), ssize_t{2}});
    double* o = xy.mutable_data();
    for (size_t k = 0; k < s.count; ++k) {
      o[2 * k] = vertices[s.first + k].x;
      o[2 * k + 1] = vertices[s.first + k].y;
    }
    out.append(xy);
  }
  return out;
}

Layers layersOf(const PyNetwork& n, int32_t linkNo, float minArea,
                const py::object& threads, const py::object& progress) {
  Call call(threads, progress);
  // Copied before compute(), while the GIL is held, so the work that follows does not read the
  // Python object.
  const ChannelNetwork c = channelNetwork(n);
  Layers l;
  call.compute([&] {
    call.ctx().stage("network tables", 0);
    // Builds links and streams together; each table takes its half and drops the other, so asking
    // for both tables builds the layers twice.
    l = buildLayers(c, linkNo, minArea);
  });
  return l;
}

py::dict linkTable(const PyNetwork& n, int32_t linkNo, float minArea,
                   const py::object& threads, const py::object& progress) {
  // Every column, and the list of shapes, has one entry for each record of l.links in the same
  // order, so index i is the same link throughout.
  const Layers l = layersOf(n, linkNo, minArea, threads, progress);
  const auto& r = l.links;
  py::dict d;
  d["link_id"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].linkId; });
  d["top_link"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].topLink; });
  d["downstream_link"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].downstreamLink; });
  d["upstream_link1"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].upstreamLink1; });
  d["upstream_link2"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].upstreamLink2; });
  d["strahler"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].strahler; });
  d["magnitude"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].magnitude; });
  d["generation"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].generation; });
  d["length_m"] = column<float>(r.size(), [&](size_t i) { return r[i].length; });
  d["straight_length_m"] = column<float>(r.size(), [&](size_t i) { return r[i].straightLength; });
  d["drop_m"] = column<float>(r.size(), [&](size_t i) { return r[i].drop; });
  d["elevation_m"] = column<float>(r.size(), [&](size_t i) { return r[i].elevation; });
  d["area_m2"] = column<float>(r.size(), [&](size_t i) { return r[i].area; });
  d["slope"] = column<float>(r.size(), [&](size_t i) { return r[i].slope; });
  // The shapes index into linkVertices; the streams' shapes index into a list of their own, and
  // the two must not be mixed.
  d["geometry"] = shapes(l.linkVertices, r.size(), [&](size_t i) { return r[i].shape; });
  return d;
}

py::dict streamTable(const PyNetwork& n, int32_t linkNo, float minArea,
                     const py::object& threads, const py::object& progress) {
  const Layers l = layersOf(n, linkNo, minArea, threads, progress);
  const auto& r = l.streams;
  py::dict d;
  d["stream_id"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].streamId; });
  d["strahler"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].strahler; });
  d["downstream_stream"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].downstreamStream; });
  d["link_count"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].linkCount; });
  d["length_m"] = column<float>(r.size(), [&](size_t i) { return r[i].length; });
  d["straight_length_m"] = column<float>(r.size(), [&](size_t i) { return r[i].straightLength; });
  d["drop_m"] = column<float>(r.size(), [&](size_t i) { return r[i].drop; });
  d["area_m2"] = column<float>(r.size(), [&](size_t i) { return r[i].area; });
  d["slope"] = column<float>(r.size(), [&](size_t i) { return r[i].slope; });
  // Must go with streamVertices, since a stream's first and count refer to that list.
  d["geometry"] = shapes(l.streamVertices, r.size(), [&](size_t i) { return r[i].shape; });
  return d;
}

py::tuple readGridArrays(const std::string& name, const py::object& threads, const py::object& progress) {
  Call call(threads, progress);
  Grid<float> grid;
  call.compute([&] {
    call.ctx().stage("reading the grid", 0);
    // Waited for with the GIL released, so a long read in another call holds up this call and not
    // the whole interpreter.
    std::lock_guard<std::mutex> hold(ioLock);
    [[maybe_unused]] HostGdalState host;
    grid = readGrid<float>(name, moduleGridIO());
    giveBack();
  });
  // A copy, because the grid gives up its block below while the geometry is still needed for the
  // array and the result.
  const GridGeometry g = grid.geometry;
  // The grid's own block becomes the array's, the no-data value NaN.
  float* cells = grid.data();
  // Runs after the read, on the block that cells points to, so the conversion takes no second
  // buffer.
  for (size_t i = 0; i < g.cells(); ++i)
    if (cells[i] == g.nodata) cells[i] = std::numeric_limits<float>::quiet_NaN();
  // From here the capsule owns the block and frees it with freeMatrix, the way a Grid's block has
  // to be freed. cells was taken before the release because the grid no longer has the block
  // afterwards.
  py::capsule free(grid.release(), [](void* m) { freeMatrix(static_cast<void**>(m)); });
  py::array array = py::array_t<float>({static_cast<ssize_t>(g.nrows), static_cast<ssize_t>(g.ncols)},
                                       {ssize_t{4}, ssize_t{4} * g.nrows}, cells, free);
  return py::make_tuple(array, geotransformOf(g), g.crs.empty() ? py::object(py::none()) : py::str(g.crs));
}

void writeGridCells(const std::string& name, const Input& in, GridGeometry& g);

void writeGridArray(const std::string& name, const py::object& array, const py::object& gt, const py::object& crs,
                    const py::object& raster, const py::object& threads, const py::object& progress) {
  Call call(threads, progress);
  const Input in = inputOf(array, "grid", false);
  GridGeometry g = geometryOf(in.nrows, in.ncols, transformOf(gt), crsText(crs));
  // An explicit raster= overrides what the name suggests.
  g.filetype = (raster.is_none() ? rasterByName(name) : raster.cast<bool>()) ? GRID_ARCVIEW : GRID_ASCII;
  call.compute([&] {
    call.ctx().stage("writing the grid", 0);
    // g is passed by reference because the no-data value depends on the type of the cells and is
    // set there.
    writeGridCells(name, in, g);
  });
}

void writeGridCells(const std::string& name, const Input& in, GridGeometry& g) {
  std::lock_guard<std::mutex> hold(ioLock);
  [[maybe_unused]] HostGdalState host;
  // The array itself where it is the cells as written already, else one copy.
  const auto direct = [&]<class T>(const T* cells) {
    writeGrid(name, g, std::span<const T>(cells, g.cells()), moduleGridIO());
  };
  // Only a cast so far: the pointer may be read as a run of floats just when columnMajor has
  // confirmed the layout.
  const auto* floats = reinterpret_cast<const float*>(in.base);
  if (in.kind == 'f') {
    g.nodata = kNoData;
    // The layout is tested first, since the scan runs over consecutive floats and would leave a
    // strided array's cells. One NaN is enough to need the copy, because NaN has to be written as
    // the no-data value. A float64 array is always copied.
    if (in.columnMajor(4, 'f') && std::none_of(floats, floats + g.cells(), [](float v) { return std::isnan(v); }))
      return direct(floats);
    ++inputCopies;
    Cells<float> cells(g.cells());
    for (int32_t c = 0; c < g.ncols; ++c)
      for (int32_t r = 0; r < g.nrows; ++r) {
        const float v = in.real(c, r);
        cells[g.index(c, r)] = std::isnan(v) ? kNoData : v;
      }
    writeGrid(name, g, std::span<const float>(cells), moduleGridIO());
  } else if (in.itemsize <= 2 && in.kind == 'i') {
    // D8 codes stay 16-bit cells, as demnet writes them.
    g.nodata = -1;
    // int16 in column order goes out as it is; int8 is widened through the copy below.
    if (in.columnMajor(2, 'i')) return direct(reinterpret_cast<const int16_t*>(in.base));
    ++inputCopies;
    Cells<int16_t> cells(g.cells());
    for (int32_t c = 0; c < g.ncols; ++c)
      for (int32_t r = 0; r < g.nrows; ++r) cells[g.index(c, r)] = static_cast<int16_t>(in.integer(c, r));
    writeGrid(name, g, std::span<const int16_t>(cells), moduleGridIO());
  } else {
    // Unsigned arrays of every size come here, as do 32 and 64 bit signed ones: a uint16 of 65535
    // does not fit a signed 16-bit cell.
    g.nodata = -1;
    if (in.columnMajor(4, 'i')) return direct(reinterpret_cast<const int32_t*>(in.base));
    ++inputCopies;
    Cells<int32_t> cells(g.cells());
    for (int32_t c = 0; c < g.ncols; ++c)
      for (int32_t r = 0; r < g.nrows; ++r) {
        const int64_t v = in.integer(c, r);
        // Checked while copying, before writeGrid is called, so a refused array leaves no partly
        // written file. A uint64 beyond the signed range arrives here as INT64_MAX and is refused
        // too.
        if (v < INT32_MIN || v > INT32_MAX) throw Fatal("channeltools: the grid's cell at row " + std::to_string(r) + ", column " + std::to_string(c) + " does not fit 32 bits");
        cells[g.index(c, r)] = static_cast<int32_t>(v);
      }
    writeGrid(name, g, std::span<const int32_t>(cells), moduleGridIO());
  }
}

py::tuple subbasinsOf(const PyNetwork& n, const py::object& directions, int32_t orderThreshold,
                      const py::object& gt, const py::object& threads, const py::object& progress) {
  Call call(threads, progress);
  const Input in = inputOf(directions, "directions", true);
  // This and the checks after it raise Python errors and so come before compute().
  if (orderThreshold < 0) throw py::value_error("channeltools: the order threshold " + std::to_string(orderThreshold) + " is negative");
  // The directions' own geotransform places them, as wenlode reads a grid
  // beside the network's files; else they are the network's grids'.
  if (gt.is_none() && !n.hasGrids)
    throw py::value_error("channeltools: subbasins need the directions' geotransform or a network with its grids");
  // With a geotransform of their own the directions still take the network's coordinate system, as
  // the function has no argument for one.
  const GridGeometry g =
      gt.is_none() ? n.geometry : geometryOf(in.nrows, in.ncols, transformOf(gt), n.geometry.crs);
  // Can fail only when the network's geometry is used; a geometry made from the array's own size
  // always agrees with it.
  if (in.nrows != g.nrows || in.ncols != g.ncols)
    throw py::value_error("channeltools: the directions are not of the network's grid size");
  Basins b;
  const ChannelNetwork c = channelNetwork(n);
  call.compute([&] {
    call.ctx().stage("subbasins", 0);
    // The labelling takes a grid of its own: the codes copied once, straight into it.
    Grid<int16_t> flow(g);
    // Codes out of range are marked in the copy and then refused by the next line, before the
    // labelling follows them from cell to cell.
    copyCodes(in, g, flow.values());
    checkCodes(in, g, flow.values());
    b = buildBasins(c, flow, orderThreshold, nullptr, "<array>", call.ctx());
  });
  const auto& r = b.rows;
  py::dict d;
  d["basin_id"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].basinId; });
  d["reach_id"] = column<int64_t>(r.size(), [&](size_t i) { return r[i].reachId; });
  d["strahler"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].strahler; });
  d["outlet_link"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].outletLink; });
  d["outlet_x"] = column<double>(r.size(), [&](size_t i) { return r[i].outletX; });
  d["outlet_y"] = column<double>(r.size(), [&](size_t i) { return r[i].outletY; });
  d["downstream_basin"] = column<int32_t>(r.size(), [&](size_t i) { return r[i].downstreamBasin; });
  d["cells"] = column<int64_t>(r.size(), [&](size_t i) { return r[i].cells; });
  d["area_km2"] = column<double>(r.size(), [&](size_t i) { return r[i].areaKm2; });
  d["complete"] = column<bool>(r.size(), [&](size_t i) { return r[i].complete; });
  // The labels are copied into int32 cells of the library's vector type, which arrayOf can take
  // over and hand to numpy.
  Cells<int32_t> labels(b.grid.values().begin(), b.grid.values().end());
  return py::make_tuple(arrayOf(std::move(labels), g), d);
}

// netstats' settings from keyword options named as its flags, checked by
// its own parser so that a refusal reads as the program's.
netstats::Settings statisticsSettings(const PyNetwork& n, int32_t linkNo, double minArea, const py::kwargs& options) {
  // The parser expects a command line, so a file name has to come first; a network made from an
  // array has none and gets a plain word. The real names are put into the settings after parsing.
  std::vector<std::string> args{n.linkFile == "<network>" ? std::string("network") : n.linkFile,
                                "-l", std::to_string(linkNo), "-am", numberText(minArea)};
  for (const auto& [key, value] : options) {
    const std::string name = py::str(key).cast<std::string>();
    // These flags name files to be read, and a call here works on the records in memory alone.
    if (name == "pairs" || name == "pairs_area" || name == "basins")
      throw py::value_error("channeltools: -" + name + " reads files beside the network; run netstats for it");
    // Must come before the test for int, as Python's bool is a kind of int: nohighest=True has to
    // become "-nohighest" and not "-nohighest 1". False adds nothing, as if the option had not
    // been given.
    if (py::isinstance<py::bool_>(value)) {
      if (value.cast<bool>()) args.push_back("-" + name);
      continue;
    }
    args.push_back("-" + name);
    // Tested before sequences because a Python str is one too and would be taken apart letter by
    // letter.
    if (py::isinstance<py::str>(value)) {
      args.push_back(value.cast<std::string>());
    } else if (py::isinstance<py::sequence>(value)) {
      // One flag followed by its values: thetascan=(0.1, 0.9, 0.01) gives "-thetascan
      // 0.10000000000000001 0.90000000000000002 0.01".
      for (const py::handle v : value.cast<py::sequence>()) args.push_back(numberText(v.cast<double>()));
    } else if (py::isinstance<py::int_>(value)) {
      // Whole numbers are written out in full; through numberText a large one would turn into a
      // power of ten, such as 1e+17, and could lose digits.
      args.push_back(std::to_string(value.cast<int64_t>()));
    } else {
      args.push_back(numberText(value.cast<double>()));
    }
  }
  // The program's usage follows its one line.
  try {
    netstats::Settings s = netstats::parseArguments(std::vector<std::string>(args.begin(), args.end()));
    // Overrides the name that went through the parser, so that an array's network keeps its
    // "<network>".
    s.linkFile = n.linkFile;
    s.coordFile = n.coordFile;
    return s;
  } catch (const Fatal& f) {
    const std::string text = f.what();
    // Keeps the first line alone. Without a line break find() gives npos, and substr then takes
    // the whole text.
    throw py::value_error(text.substr(0, text.find('\n')));
  }
}

netstats::Results statisticsOf(const PyNetwork& n, const netstats::Settings& s,
                               const py::object& threads, const py::object& progress) {
  Call call(threads, progress);
  const ChannelNetwork c = channelNetwork(n);
  netstats::Results r;
  call.compute([&] {
    call.ctx().stage("statistics", 0);
    r = netstats::analyse(s, c, call.ctx());
  });
  // The record read beside the network's files is added after the analysis, for the summary to
  // use; a network made from an array has just a default one.
  r.source = n.source;
  return r;
}

py::object statistics(const PyNetwork& n, int32_t linkNo, double minArea,
                      const py::object& threads, const py::object& progress, const py::kwargs& options) {
  const netstats::Settings s = statisticsSettings(n, linkNo, minArea, options);
  const netstats::Results r = statisticsOf(n, s, threads, progress);
  // The summary is made as netstats' JSON text and parsed by Python, so keys and nesting follow
  // the program's and no second conversion has to be kept in step.
  return py::module_::import("json").attr("loads")(netstats::summaryJson(s, r));
}

py::dict slopeArea(const PyNetwork& n, int32_t linkNo, double minArea,
                   const py::object& threads, const py::object& progress, const py::kwargs& options) {
  const netstats::Settings s = statisticsSettings(n, linkNo, minArea, options);
  const netstats::Results r = statisticsOf(n, s, threads, progress);
  // Taken from the same results and settings as the fit below, so the window and the slope floor
  // agree between the samples and the fit.
  const std::vector<analysis::SlopeAreaSample> samples =
      analysis::pointSamples(r.channel, s.window, s.windowLength, s.slopeFloor);
  py::dict d;
  d["area"] = column<double>(samples.size(), [&](size_t i) { return samples[i].area; });
  d["slope"] = column<double>(samples.size(), [&](size_t i) { return samples[i].slope; });
  // The whole summary is made and parsed to take this one part, which is why it equals the
  // slope_area part of statistics() for the same options.
  d["fit"] = py::module_::import("json").attr("loads")(netstats::summaryJson(s, r))["slope_area"];
  return d;
}

}  // namespace

PYBIND11_MODULE(channeltools, m) {
  m.doc() =
      "Channel networks and terrain grids from DEMs, with the results of the project's programs.\n\n"
      "Grids are 2-D numpy arrays (rows north to south, columns west to east) with GDAL's\n"
      "geotransform (six numbers, as rasterio's transform.to_gdal() gives) and the coordinate\n"
      "system as WKT; a grid in latitude and longitude is worked in metres on its ellipsoid.\n"
      "Input of any layout is accepted: an array already in the library's layout (Fortran-ordered,\n"
      "float32 for surfaces, int16 for D8 codes) is read in place where the step only reads it, any\n"
      "other copied once. NaN marks cells without data. Results are Fortran-ordered arrays that own\n"
      "the library's buffers (no copy).\n\n"
      "Every function takes threads= (the threads of its steps on a large grid; None: set_threads'\n"
      "count) and progress= (called as progress(stage, fraction) as each stage starts, fraction the\n"
      "share of the call done or None). Ctrl-C stops a call with KeyboardInterrupt, and an exception\n"
      "raised by progress stops it with that exception. The programs' warnings (points outside the\n"
      "grid, say) become UserWarnings once the call returns.";
  // Turns Fatal into ValueError with its message. Any other exception leaves the translator by
  // being thrown again, and pybind11 then tries the translators registered before this one.
  py::register_exception_translator([](std::exception_ptr e) {
    try {
      if (e) std::rethrow_exception(e);
    } catch (const Fatal& f) {
      PyErr_SetString(PyExc_ValueError, f.what());
    }
  });

  // The parameter is unsigned, so pybind11 refuses a negative number with a TypeError before the
  // lambda runs. A call already under way keeps the count it took when it started.
  m.def("set_threads", [](size_t n) { moduleThreads = n; }, py::arg("n"),
        "set_threads(n)\n\nThe threads a call takes on a large grid when it gives no threads= (n >= 1); 0\n"
        "returns to the programs' rule (the cores this process may use, at most 16). Results never depend on it.");
  // A stored 0 means that no count was set, so the programs' own rule answers instead.
  m.def("threads", [] { return moduleThreads ? moduleThreads.load() : ct::threadCount(); },
        "threads() -> int\n\nThe threads a large grid's step takes when a call gives no threads=.");
  // Counts over the life of the process and is not reset, so a test has to compare the numbers
  // before and after a call.
  m.def("_input_copies", [] { return inputCopies.load(); },
        "The input arrays copied so far (every step reads its input in place where its layout allows).");

  m.def("fill", &fillArray, py::arg("dem"), py::arg("geotransform"), py::arg("crs") = py::none(),
        py::arg("nodata") = py::none(), py::arg("method") = "level",
        py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        "fill(dem, geotransform, crs=None, nodata=None, method='level', threads=None, progress=None) -> float32 array\n\n"
        "The DEM with its depressions filled, as demnet fills it. dem: 2-D array of elevations (any real or\n"
        "integer type); NaN, and cells equal to nodata, have no data and stay NaN. method: 'level' (each\n"
        "depression to its spill level, flats left level) or 'epsilon' (every raised cell just above its\n"
        "downstream neighbour). geotransform: GDAL's six numbers; crs: WKT or None.");
  m.def("flow_directions", &flowDirectionsArray, py::arg("filled"), py::arg("geotransform"),
        py::arg("crs") = py::none(),
        py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        "flow_directions(filled, geotransform, crs=None, threads=None, progress=None) -> int16 array\n\n"
        "D8 codes (1 east, 2 north-east, ... 8 south-east) on a filled DEM, flats drained towards lower\n"
        "and away from higher ground, as demnet's p grid; -1 where the DEM has no data (NaN).");
  m.def("flow_accumulation", &flowAccumulationArray, py::arg("directions"),
        py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        "flow_accumulation(directions, threads=None, progress=None) -> int32 array\n\n"
        "D8 contributing area in cells (the cell itself included), as demnet's ad8 grid; -1 where the\n"
        "direction is -1. directions: D8 codes -1 to 8 of any integer type.");
  m.def("dinf", &dinfArrays, py::arg("filled"), py::arg("geotransform"), py::arg("crs") = py::none(),
        py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        "dinf(filled, geotransform, crs=None, threads=None, progress=None) -> (sca, slope), float32 arrays\n\n"
        "D-infinity specific catchment area (map units, or metres in latitude and longitude) and slope\n"
        "(drop over distance), as demnet's sca and slp grids; -1 where the DEM has no data.");

  // No constructor is bound: a Network comes from extract_network or read_network alone. Both
  // return a unique_ptr, which is pybind11's default holder, so the object is taken over without a
  // copy.
  py::class_<PyNetwork>(m, "Network", R"(A channel network: link and point records and, from extract_network, the grids
demnet writes (p, ad8, sd8, sca, slp; -1 without data).

Memory: besides its records the network keeps the filled surface (float32) and the
D8 codes (int16), 6 bytes a cell, and makes every other grid from these two when it
is asked for, in grids[name] or write(). Keeping the D8 area as well would spare a
tenth of the routing's time for 4 bytes a cell more; keeping the codes alone would
leave the slopes and the D-infinity grids to a second fill of a DEM the network
would have to hold (and the caller must not change). A grid made
on request is held by the array returned, not by the network: while the caller holds
it, asking again gives the same array, and once dropped its memory is free. Making
ad8 or sd8 takes its 4 bytes a cell; slp and sca each take the D-infinity flow
(6 bytes a cell) and slope (4), sca then its area (8 bytes a cell in double
precision) while it is summed. write() makes, writes and frees the grids one at a
time in demnet's order (a grid the caller holds is written as it is): its peak is
the D-infinity area's, about 20 bytes a cell with the network's 6.)")
      .def_property_readonly(
          "links", [](const PyNetwork& n) { return linkColumns(n.net.links); },
          "The link records (demnet's tree.dat) as a dict of numpy columns: link_no, start_point, end_point,\n"
          "downstream_link, upstream_link1, upstream_link2, strahler.")
      .def_property_readonly(
          "points", [](const PyNetwork& n) { return pointColumns(n.net.points); },
          "The point records (coord.dat) as a dict of float32 columns: x, y, distance (to the outlet along\n"
          "the channel, metres or map units), elevation, area (contributing area, map units squared or m2).")
      .def_property_readonly(
          "geotransform", [](const PyNetwork& n) -> py::object { return n.hasGrids ? py::object(geotransformOf(n.geometry)) : py::none(); },
          "GDAL's six numbers of the grids, or None for a network read from its files.")
      .def_property_readonly(
          "crs", [](const PyNetwork& n) -> py::object { return n.geometry.crs.empty() ? py::object(py::none()) : py::str(n.geometry.crs); },
          "The coordinate system as WKT, or None.")
      .def_property_readonly(
          "outlet", [](const PyNetwork& n) -> py::object {
            // A negative index means that no outlet cell is known; otherwise it is a cell's place
            // in the column-major grid and is split into row and column.
            if (n.net.outlet < 0) return py::none();
            return py::make_tuple(n.geometry.row(static_cast<size_t>(n.net.outlet)), n.geometry.column(static_cast<size_t>(n.net.outlet)));
          },
          "(row, column) of the outlet cell, or None.")
      .def_property_readonly("basin_cells", [](const PyNetwork& n) { return n.net.basinCells; },
                             "The outlet's contributing area in cells.")
      .def_property_readonly("sources", [](const PyNetwork& n) { return n.net.sources; }, "The channel sources.")
      .def_property_readonly(
          "filled", [](py::object self) -> py::object {
            // Takes the Python object rather than the C++ reference because the view needs it as
            // its base.
            const PyNetwork& n = self.cast<const PyNetwork&>();
            return n.hasGrids ? py::object(viewOf(n.z.data(), n.geometry, self)) : py::object(py::none());
          },
          "The filled surface the grids are made from, a read-only float32 array viewing the network's\n"
          "memory (NaN without data, as fill() gives it), or None for a network read from its files.")
      .def("_grid", &gridOf, py::arg("name"), py::arg("threads") = py::none(), py::arg("progress") = py::none(),
           "One grid of the grids mapping, made if not held.")
      .def("_grid_names", &gridNames, "The names in the grids mapping.")
      .def("write", &writeNetworkFiles, py::arg("prefix"), py::arg("raster") = py::none(),
           py::arg("threads") = py::none(), py::arg("progress") = py::none(),
           "write(prefix, raster=None, threads=None, progress=None)\n\nWrites the files demnet writes for this prefix: <stem>p, ad8, sd8,\n"
           "sca, slp grids, <stem>tree.dat, <stem>coord.dat and, with a coordinate system, <stem>.prj (the run\n"
           "record demnet.json is demnet's own). raster: GeoTIFF through the raster plug-in (True) or ASCII\n"
           "grids (False); None: ASCII when the prefix ends in .asc, .txt or has no extension.");

  m.def("extract_network", &extractNetwork, py::arg("dem"), py::arg("geotransform"), py::arg("crs") = py::none(),
        py::arg("threshold_cells") = py::none(), py::arg("area") = py::none(), py::arg("outlet") = py::none(),
        py::arg("snap") = 3.0, py::arg("fill") = "level", py::arg("nodata") = py::none(),
        py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        "extract_network(dem, geotransform, crs=None, threshold_cells=None, area=None, outlet=None, snap=3,\n"
        "                fill='level', nodata=None, threads=None, progress=None) -> Network\n\n"
        "demnet's run on an array: the channel network of the largest basin (or of the outlet near the point\n"
        "outlet=(x, y) in map units, snapped to the cell of largest area within snap cells). Channels drain at\n"
        "least threshold_cells cells or area map units squared (square metres in latitude and longitude);\n"
        "give one. fill: 'level' or 'epsilon'. NaN (and nodata) mark no data. The DEM is copied once, into\n"
        "the surface that is filled; at its peak the call holds about 10.5 bytes a cell beyond the DEM (the D8\n"
        "area is worked by tiles, never whole), and the Network it returns keeps 6 (the filled surface and\n"
        "the D8 codes; the other grids are made on request).");
  m.def("read_network", &readNetwork, py::arg("prefix"),
        py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        "read_network(prefix, threads=None, progress=None) -> Network\n\nThe network of <stem>tree.dat and <stem>coord.dat, named from prefix as "
        "demnet names them.");
  m.def("link_table", &linkTable, py::arg("network"), py::arg("link_no") = 0, py::arg("min_area") = 0.0f,
        py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        "link_table(network, link_no=0, min_area=0, threads=None, progress=None) -> dict of columns\n\n"
        "pellor's link table of the subnetwork above link_no (links draining at least min_area): netexport's\n"
        "links layer fields (link_id, top_link, ..., strahler, magnitude, generation, length_m,\n"
        "straight_length_m, drop_m, elevation_m, area_m2, slope) and geometry, an (n, 2) array per link.");
  m.def("stream_table", &streamTable, py::arg("network"), py::arg("link_no") = 0, py::arg("min_area") = 0.0f,
        py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        "stream_table(network, link_no=0, min_area=0, threads=None, progress=None) -> dict of columns\n\n"
        "quonder's Strahler streams of the subnetwork: stream_id, strahler, downstream_stream, link_count,\n"
        "length_m, straight_length_m, drop_m, area_m2, slope, and geometry.");
  m.def("subbasins", &subbasinsOf, py::arg("network"), py::arg("directions"), py::arg("order_threshold"),
        py::arg("geotransform") = py::none(), py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        "subbasins(network, directions, order_threshold, geotransform=None, threads=None, progress=None)\n"
        "    -> (labels, table)\n\n"
        "wenlode's subbasins of the reaches of at least order_threshold, painted on the D8 directions:\n"
        "labels an int32 array (0 outside every subbasin), table a dict of columns as netexport's subbasins\n"
        "layer (basin_id, reach_id, strahler, outlet_link, outlet_x, outlet_y, downstream_basin, cells,\n"
        "area_km2, complete). geotransform: the directions' (GDAL's six numbers), needed for a network read\n"
        "from its files; None: the network's grids'. Points outside the grid are warned of as wenlode\n"
        "reports them.");
  m.def("read_grid", &readGridArrays, py::arg("name"),
        py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        "read_grid(name, threads=None, progress=None) -> (array, geotransform, crs_wkt)\n\nAn ASCII grid or a raster (through the raster\n"
        "plug-in) read as the programs read it, as float32 with NaN where the grid has no data; crs_wkt is\n"
        "None without a coordinate system.");
  m.def("write_grid", &writeGridArray, py::arg("name"), py::arg("array"), py::arg("geotransform"),
        py::arg("crs_wkt") = py::none(), py::arg("raster") = py::none(),
        py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        "write_grid(name, array, geotransform, crs_wkt=None, raster=None, threads=None, progress=None)\n\nWrites a grid as the programs do:\n"
        "float arrays as float cells (NaN as the no-data value -1), int8/int16 arrays as 16-bit cells, other\n"
        "integer arrays as 32-bit cells (no-data value -1). raster as\n"
        "for Network.write.");

  // threads and progress are named arguments, so pybind11 takes them out before the rest reaches
  // options; otherwise they would be passed to netstats' parser as flags.
  m.def("statistics", &statistics, py::arg("network"), py::arg("link_no") = 0, py::arg("min_area") = 0.0,
        py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        "statistics(network, link_no=0, min_area=0, threads=None, progress=None, **options) -> dict\n\n"
        "What netstats' stats.json holds for the subnetwork above link_no (links draining at least\n"
        "min_area): network, horton, slope_area, chi. options are netstats' flags without the dash, e.g.\n"
        "window=150, drop=5, floor=1e-4, binwidth=0.1, binmin=3, minbins=3, minpoints=10, resamples=1000,\n"
        "seed=1, thetaref=0.45, thetascan=(0.1, 0.9, 0.01), nohighest=True; refused as netstats refuses\n"
        "them (ValueError). The flags that read files (-pairs, -basins) are netstats' alone.");
  m.def("slope_area", &slopeArea, py::arg("network"), py::arg("link_no") = 0, py::arg("min_area") = 0.0,
        py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        "slope_area(network, link_no=0, min_area=0, threads=None, progress=None, **options) -> dict\n\n"
        "netstats' slope-area samples of the channel points (area in map units squared or m2, slope as\n"
        "drop over distance, at least the floor) as float64 arrays 'area' and 'slope', and 'fit', the\n"
        "slope_area part of statistics(); options as for statistics().");

  // The frames are made in Python, pandas and geopandas imported on the call.
  py::dict scope;
  // This dict is the global scope of the Python text below. The functions defined there keep it
  // alive and look up link_table in it when they are called, so these entries have to be set
  // before the text runs.
  scope["Network"] = m.attr("Network");
  // Classes and functions take their __module__ from this name and so show up as the module's own.
  scope["__name__"] = "channeltools";
  scope["link_table"] = m.attr("link_table");
  // Has to run after Network and link_table are bound. Each access to grids makes a new, light
  // Grids around the network; the arrays are shared through gridOf, not through that wrapper. A
  // link with a single point has it doubled, since shapely's LineString needs two.
  py::exec(R"py(
from collections.abc import Mapping

class Grids(Mapping):
    """The grids demnet writes, by name: p (D8 codes, int16, viewing the network's memory), ad8 (D8
    area in cells, int32), sd8 (D8 slope), sca (D-infinity specific catchment area) and slp
    (D-infinity slope), read-only and -1 without data. Each but p is made when first asked for and
    lives as long as the caller holds it; asked again meanwhile, the same array."""
    __slots__ = ("_network",)

    def __init__(self, network):
        self._network = network

    def __getitem__(self, name):
        return self._network._grid(name)

    def __iter__(self):
        return iter(self._network._grid_names())

    def __len__(self):
        return len(self._network._grid_names())

    def __repr__(self):
        return "Grids(" + ", ".join(self) + ")"

Network.grids = property(Grids, doc=Grids.__doc__)

def to_pandas(self):
    """to_pandas() -> (links, points): the link and point records as pandas DataFrames."""
    import pandas
    return pandas.DataFrame(self.links), pandas.DataFrame(self.points)

def to_geopandas(self, link_no=0, min_area=0):
    """to_geopandas(link_no=0, min_area=0) -> GeoDataFrame of link_table's rows, one line per link
    through the coordinate file's points, with the network's coordinate system."""
    import geopandas
    from shapely.geometry import LineString
    table = dict(link_table(self, link_no, min_area))
    lines = [LineString(xy) if len(xy) > 1 else LineString([xy[0], xy[0]]) for xy in table.pop("geometry")]
    return geopandas.GeoDataFrame(table, geometry=lines, crs=self.crs)

Network.to_pandas = to_pandas
Network.to_geopandas = to_geopandas
)py", scope);
}
