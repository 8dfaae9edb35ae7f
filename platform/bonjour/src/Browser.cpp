#include "Client.h"
#include "LocationBook.h"
#include "qv/bonjour/Bonjour.h"

#include <avahi-client/lookup.h>
#include <avahi-common/error.h>

#include <cstdio>

namespace qv::bonjour {

struct Browser::Impl {
    std::shared_ptr<Client> client;
    AvahiServiceBrowser* browser = nullptr;
    Callback callback;
    std::shared_ptr<LocationBook> book = std::make_shared<LocationBook>();
    Client::Token failureToken = 0;
    bool ended = false;

    ~Impl() {
        if (failureToken) client->removeFailureHandler(failureToken);
        if (browser) avahi_service_browser_free(browser);
    }

    void end(Error error) {
        if (ended) return;
        ended = true;
        // The callback may destroy the browser: nothing is touched after it.
        auto cb = callback;
        cb(nullptr, 0, error);
    }

    static void event(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                      const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if (self->ended) return;
        switch (event) {
        case AVAHI_BROWSER_NEW:
        case AVAHI_BROWSER_REMOVE: {
            if (!name || !type || !domain) return;
            auto service = std::shared_ptr<Service>(new Service(name, withTrailingDot(type), withTrailingDot(domain)));
            Location l{interface, protocol};
            service->location_ = l;
            service->book_ = self->book;
            unsigned flags = 0;
            if (event == AVAHI_BROWSER_NEW) {
                self->book->add(service->name(), service->type(), service->domain(), l);
            } else {
                self->book->remove(service->name(), service->type(), service->domain(), l);
                flags = kFlagRemove;
            }
            auto cb = self->callback;
            cb(service, flags, Error::None);
            return;
        }
        case AVAHI_BROWSER_FAILURE: {
            std::fprintf(stderr, "bonjour: browser failed: %s\n",
                         avahi_strerror(avahi_client_errno(self->client->avahi())));
            return self->end(self->client->failed() ? Error::DaemonGone : Error::Failed);
        }
        default: return;
        }
    }
};

Browser::Browser(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Browser::~Browser() = default;

std::unique_ptr<Browser> Browser::start(RunLoop& loop, std::string_view type, std::string_view domain,
                                        Callback callback, Error* error) {
    auto fail = [&](Error e) {
        if (error) *error = e;
        return std::unique_ptr<Browser>();
    };
    if (type.empty() || !callback) return fail(Error::BadArgument);
    Error clientError = Error::None;
    auto client = Client::forLoop(loop, &clientError);
    if (!client) return fail(clientError);

    auto impl = std::make_unique<Impl>();
    Impl* raw = impl.get();
    raw->client = client;
    raw->callback = std::move(callback);
    std::string avahiType = withoutTrailingDot(type);
    std::string avahiDomain = withoutTrailingDot(domain);
    raw->browser = avahi_service_browser_new(client->avahi(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, avahiType.c_str(),
                                             avahiDomain.empty() ? nullptr : avahiDomain.c_str(),
                                             static_cast<AvahiLookupFlags>(0), &Impl::event, raw);
    if (!raw->browser) {
        int e = avahi_client_errno(client->avahi());
        std::fprintf(stderr, "bonjour: cannot browse: %s\n", avahi_strerror(e));
        return fail(e == AVAHI_ERR_INVALID_SERVICE_TYPE || e == AVAHI_ERR_INVALID_DOMAIN_NAME ? Error::BadArgument
                                                                                              : Error::Failed);
    }
    raw->failureToken = client->onFailure([raw] {
        raw->failureToken = 0;
        raw->end(Error::DaemonGone);
    });
    if (error) *error = Error::None;
    return std::unique_ptr<Browser>(new Browser(std::move(impl)));
}

}  // namespace qv::bonjour
