#include "FprintService.h"

#include <fprint.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace fprintdrv {

// An opened libfprint reader, shared by every sensor object of the module that opened it.
class ReaderHandle {
public:
    FpDevice *device = nullptr;  // a reference of ours
    int opens = 0;
};

namespace {

// A piece of work for the worker. `start` runs on the worker; it, or an asynchronous callback
// it set up, calls Finish(), which releases the waiting caller.
struct Request {
    std::function<void(Request &)> start;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;

    void Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        done.notify_all();
    }
};

struct Service {
    std::mutex mutex;  // users, worker start and stop
    int users = 0;
    std::thread worker;
    // The worker's private main context. Made once and kept: libfprint leaves sources of a
    // reader (its temperature model's timer, for one) on the context its calls ran in, and
    // destroys them later itself, so that context must outlive every reader.
    GMainContext *context = nullptr;
    bool quit = false;                // worker only
    FpContext *fp = nullptr;          // made once, kept for the life of the process (worker only)
    std::vector<ReaderHandle *> open;  // worker only
};

// Never destroyed: the module stays loaded once loaded (it is linked with -z nodelete), and so
// does libfprint's context, which a destructor at exit could no longer close cleanly.
Service &TheService() {
    static Service *service = new Service;
    return *service;
}

gboolean RunRequest(gpointer data) {
    auto *request = static_cast<Request *>(data);
    request->start(*request);
    return G_SOURCE_REMOVE;
}

// Runs `start` on the worker and waits until the request is finished.
void Submit(std::function<void(Request &)> start) {
    Request request;
    request.start = std::move(start);
    GSource *idle = g_idle_source_new();
    g_source_set_callback(idle, &RunRequest, &request, nullptr);
    g_source_attach(idle, TheService().context);
    g_source_unref(idle);
    std::unique_lock<std::mutex> lock(request.mutex);
    request.done.wait(lock, [&request] { return request.finished; });
}

// libfprint finds its readers by iterating GLib's global default main context: it must be free
// for this thread to take. An application that runs its own loop on that context would keep it.
std::string StartLibfprint(Service &s) {
    if (!g_main_context_acquire(nullptr))
        return "GLib's default main context is in use by another thread; libfprint cannot enumerate readers";
    s.fp = fp_context_new();
    fp_context_enumerate(s.fp);
    g_main_context_release(nullptr);
    return {};
}

// Lets libfprint see readers plugged in or removed since the last look (its hot-plug events
// wait on the default main context); skipped when another thread holds that context.
void PumpDefaultContext() {
    if (!g_main_context_acquire(nullptr)) return;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_context_release(nullptr);
}

bool Removed(FpDevice *device) {
    gboolean removed = FALSE;
    g_object_get(device, "removed", &removed, nullptr);
    return removed;
}

// The image readers still present, in libfprint's device order.
std::vector<FpDevice *> ImageReaders(Service &s) {
    std::vector<FpDevice *> readers;
    GPtrArray *devices = fp_context_get_devices(s.fp);
    for (guint i = 0; devices && i < devices->len; ++i) {
        auto *device = static_cast<FpDevice *>(g_ptr_array_index(devices, i));
        if (fp_device_has_feature(device, FP_DEVICE_FEATURE_CAPTURE) && !Removed(device)) readers.push_back(device);
    }
    return readers;
}

std::uint32_t MapError(const GError *error, bool timedOut) {
    if (!error) return kDeviceError;
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) return timedOut ? kTimeout : kCancelled;
    if (error->domain == FP_DEVICE_RETRY) return kRetry;
    if (error->domain == FP_DEVICE_ERROR) {
        if (error->code == FP_DEVICE_ERROR_REMOVED) return kDeviceRemoved;
        if (error->code == FP_DEVICE_ERROR_BUSY) return kDeviceBusy;
    }
    return kDeviceError;
}

void WorkerMain(Service *s, GMainContext *context, std::promise<std::string> *ready) {
    std::string error;
    // Enumeration needs the default main context as this thread's own: before ours is pushed.
    if (!s->fp) error = StartLibfprint(*s);
    g_main_context_push_thread_default(context);
    const bool ok = error.empty();
    ready->set_value(std::move(error));  // `ready` is gone after this
    while (ok && !s->quit) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
}

struct OpenOp {
    Request *request;
    FpDevice *device;
    ReaderHandle **handle;
    std::uint32_t result = kFailed;
};

void OnOpened(GObject *source, GAsyncResult *res, gpointer data) {
    auto *op = static_cast<OpenOp *>(data);
    GError *error = nullptr;
    if (fp_device_open_finish(FP_DEVICE(source), res, &error)) {
        auto *handle = new ReaderHandle;
        handle->device = FP_DEVICE(g_object_ref(op->device));
        handle->opens = 1;
        TheService().open.push_back(handle);
        *op->handle = handle;
        op->result = kOk;
    } else {
        op->result = MapError(error, false);
    }
    g_clear_error(&error);
    op->request->Finish();
}

void OnClosed(GObject *source, GAsyncResult *res, gpointer data) {
    // A reader that went away cannot close cleanly; it is released all the same.
    fp_device_close_finish(FP_DEVICE(source), res, nullptr);
    static_cast<Request *>(data)->Finish();
}

struct CaptureOp {
    Request *request;
    CapturedImage *image;
    GCancellable *cancellable = nullptr;
    GSource *timeout = nullptr;
    bool timedOut = false;
    std::uint32_t result = kDeviceError;
};

gboolean OnCaptureTimeout(gpointer data) {
    auto *op = static_cast<CaptureOp *>(data);
    op->timedOut = true;
    g_cancellable_cancel(op->cancellable);  // the capture then ends with G_IO_ERROR_CANCELLED
    return G_SOURCE_REMOVE;
}

void OnCaptured(GObject *source, GAsyncResult *res, gpointer data) {
    auto *op = static_cast<CaptureOp *>(data);
    GError *error = nullptr;
    FpImage *image = fp_device_capture_finish(FP_DEVICE(source), res, &error);
    if (!g_source_is_destroyed(op->timeout)) g_source_destroy(op->timeout);
    g_source_unref(op->timeout);
    g_object_unref(op->cancellable);
    if (image) {
        gsize length = 0;
        const guchar *data = fp_image_get_data(image, &length);
        const guint width = fp_image_get_width(image), height = fp_image_get_height(image);
        if (data && width > 0 && height > 0 && length >= gsize{width} * height) {
            op->image->width = static_cast<int>(width);
            op->image->height = static_cast<int>(height);
            op->image->ppmm = fp_image_get_ppmm(image);
            op->image->pixels.assign(data, data + gsize{width} * height);
            op->result = kOk;
        } else {
            op->result = kDeviceError;
        }
        g_object_unref(image);
    } else {
        op->result = MapError(error, op->timedOut);
    }
    g_clear_error(&error);
    op->request->Finish();
}

}  // namespace

bool AcquireService(std::string &error) {
    Service &s = TheService();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.users == 0) {
        if (!s.context) s.context = g_main_context_new();
        s.quit = false;
        std::promise<std::string> ready;
        std::future<std::string> started = ready.get_future();
        s.worker = std::thread(&WorkerMain, &s, s.context, &ready);
        error = started.get();
        if (!error.empty()) {
            s.worker.join();
            return false;
        }
    }
    ++s.users;
    return true;
}

void ReleaseService() {
    Service &s = TheService();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.users == 0 || --s.users > 0) return;
    Submit([&s](Request &r) {
        s.quit = true;
        r.Finish();
    });
    s.worker.join();
}

std::uint32_t OpenReader(int index, ReaderHandle **handle, ReaderInfo *info) {
    *handle = nullptr;
    std::uint32_t result = kFailed;
    OpenOp op{nullptr, nullptr, handle};
    Submit([&](Request &r) {
        Service &s = TheService();
        PumpDefaultContext();
        const std::vector<FpDevice *> readers = ImageReaders(s);
        if (index < 0 || index >= static_cast<int>(readers.size())) return r.Finish();
        FpDevice *device = readers[static_cast<std::size_t>(index)];
        if (info) {
            const char *name = fp_device_get_name(device), *driver = fp_device_get_driver(device);
            info->name = name ? name : "";
            info->driver = driver ? driver : "";
        }
        const auto shared = std::find_if(s.open.begin(), s.open.end(),
                                         [device](const ReaderHandle *h) { return h->device == device; });
        if (shared != s.open.end()) {
            ++(*shared)->opens;
            *handle = *shared;
            result = kOk;
            return r.Finish();
        }
        op.request = &r;
        op.device = device;
        fp_device_open(device, nullptr, &OnOpened, &op);
    });
    return op.request ? op.result : result;
}

void CloseReader(ReaderHandle *handle) {
    if (!handle) return;
    Submit([handle](Request &r) {
        Service &s = TheService();
        if (--handle->opens > 0) return r.Finish();
        s.open.erase(std::remove(s.open.begin(), s.open.end(), handle), s.open.end());
        FpDevice *device = handle->device;
        delete handle;
        if (!fp_device_is_open(device)) {
            g_object_unref(device);
            return r.Finish();
        }
        // The close holds its own reference until it has finished.
        fp_device_close(device, nullptr, &OnClosed, &r);
        g_object_unref(device);
    });
}

std::uint32_t CaptureImage(ReaderHandle *handle, std::uint32_t timeoutMs, CapturedImage &image) {
    if (!handle) return kFailed;
    CaptureOp op{nullptr, &image};
    Submit([&](Request &r) {
        op.request = &r;
        op.cancellable = g_cancellable_new();
        op.timeout = g_timeout_source_new(timeoutMs);
        g_source_set_callback(op.timeout, &OnCaptureTimeout, &op, nullptr);
        g_source_attach(op.timeout, TheService().context);
        fp_device_capture(handle->device, TRUE, op.cancellable, &OnCaptured, &op);
    });
    return op.result;
}

bool FingerPresent(ReaderHandle *handle) {
    if (!handle) return false;
    bool present = false;
    Submit([&](Request &r) {
        present = (fp_device_get_finger_status(handle->device) & FP_FINGER_STATUS_PRESENT) != 0;
        r.Finish();
    });
    return present;
}

}  // namespace fprintdrv
