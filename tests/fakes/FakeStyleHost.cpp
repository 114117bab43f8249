#include "fakes/FakeStyleHost.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "fakes/TestPki.h"

namespace fakes {

struct FakeStyleHost::Impl {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, HostedFile> files;
    std::vector<std::string> requests;
    std::condition_variable stopping;
    bool stopped = false;

    // The path is recorded before the lookup, so requests() also lists those answered 404.
    void answer(const httplib::Request& req, httplib::Response& res)
    {
        HostedFile file;
        {
            std::unique_lock lock(mutex);
            requests.push_back(req.path);
            auto it = files.find(req.path);
            if (it == files.end()) {
                res.status = 404;
                res.set_content("Not Found", "text/plain");
                return;
            }
            file = it->second;
            // The wait releases the mutex, so a slow file holds up neither put() nor other
            // requests. The entry was copied first because put() may replace it meanwhile.
            stopping.wait_for(lock, std::chrono::milliseconds(file.delayMs), [this] { return stopped; });
        }
        res.status = file.status;
        switch (file.kind) {
        case HostedFile::Kind::Whole:
            res.set_content(file.body, file.contentType);
            break;
        case HostedFile::Kind::Truncated: {
            const std::string body = file.body;
            res.set_content_provider(body.size(), file.contentType,
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call sends half the body; the second finds
                                         // the offset there and returns false, which makes httplib
                                         // close the connection. Of 1000 announced bytes, 500
                                         // arrive.
                                         if (offset >= body.size() / 2) return false;   // close early
                                         sink.write(body.data(), body.size() / 2);
                                         return true;
                                     });
            break;
        }
        case HostedFile::Kind::Unbounded: {
            const size_t total = file.endless;
            res.set_chunked_content_provider(file.contentType, [total, sent = size_t(0)](size_t, httplib::DataSink& sink) mutable {
                static const std::string chunk(64 * 1024, 'x');
                // Whole chunks are sent, so the total rounds up to a multiple of 65536: an
                // `endless` of 100000 yields 131072 bytes.
                if (sent >= total || !sink.is_writable()) {
                    sink.done();
                    return true;
                }
                sent += chunk.size();
                return sink.write(chunk.data(), chunk.size());
            });
            break;
        }
        }
    }
};

FakeStyleHost::FakeStyleHost() : FImpl(std::make_unique<Impl>())
{
    const CertFiles files = TestPki::instance().server(CertKind::MinistryHosts);
    FImpl->server = std::make_unique<httplib::SSLServer>(files.cert.c_str(), files.key.c_str());
    if (!FImpl->server->is_valid()) throw std::runtime_error("fake style host: bad certificate");
    Impl* impl = FImpl.get();
    FImpl->server->Get(".*", [impl](const httplib::Request& req, httplib::Response& res) { impl->answer(req, res); });
    FImpl->server->set_keep_alive_max_count(1);
    FImpl->server->set_keep_alive_timeout(1);
    FPort = FImpl->server->bind_to_any_port("127.0.0.1");
    if (FPort <= 0) throw std::runtime_error("fake style host: cannot bind");
    // Waiting for is_running() below matters because httplib's stop() acts only on a running
    // server.
    FImpl->thread = std::thread([s = FImpl->server.get()] { s->listen_after_bind(); });
    while (!FImpl->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeStyleHost::~FakeStyleHost() { stop(); }

void FakeStyleHost::put(const std::string& path, HostedFile file)
{
    std::lock_guard lock(FImpl->mutex);
    FImpl->files[path] = std::move(file);
}

void FakeStyleHost::putFile(const std::string& path, const std::string& body, const std::string& contentType)
{
    HostedFile f;
    f.body = body;
    f.contentType = contentType;
    put(path, std::move(f));
}

std::vector<std::string> FakeStyleHost::requests() const
{
    std::lock_guard lock(FImpl->mutex);
    return FImpl->requests;
}

void FakeStyleHost::stop()
{
    {
        std::lock_guard lock(FImpl->mutex);
        FImpl->stopped = true;
    }
    // Handlers must wake first: the join below waits for the listener, which in turn waits for its
    // workers. A repeated call finds the thread no longer joinable.
    FImpl->stopping.notify_all();
    if (FImpl->server) FImpl->server->stop();
    if (FImpl->thread.joinable()) FImpl->thread.join();
}

} // namespace fakes
