/*
 * Turns a picture request into a response through a chain of early exits: parse, look in the
 * cache, then hand a job to the pool. The first two and a refusal by the pool respond on the
 * calling thread; an accepted job responds later, from a pool thread.
 */
#include "slide_render/scheme.h"

#include "slide_render/slide_render.h"

#include <string>
#include <utility>

namespace slide_render {

namespace {

platform::SchemeResponse picture_response(const Png& png) {
    platform::SchemeResponse response;
    response.status = 200;
    response.headers = {
        {"Content-Type", "image/png"},
        {"Cache-Control", std::string(kPictureCacheControl)},
        {"Access-Control-Allow-Origin", "*"},
    };
    response.body.assign(png->begin(), png->end());
    return response;
}

platform::SchemeResponse answer(const PictureRequest& wanted) {
    // Looks in the cache again before drawing, so a job that waited behind one for the same
    // picture can reuse its result.
    auto drawn = png(wanted.revision, wanted.index, wanted.width);
    if (!drawn.ok()) return error_response(404, drawn.error());
    return picture_response(*drawn);
}

}  // namespace

platform::SchemeResponse error_response(std::uint16_t status, std::string_view message) {
    platform::SchemeResponse response;
    response.status = status;
    response.headers = {
        {"Content-Type", "text/plain; charset=utf-8"},
        {"Access-Control-Allow-Origin", "*"},
    };
    response.body = std::string(message);
    return response;
}

void handle_scheme(PicturePool& pool, platform::SchemeRequest request, platform::SchemeResponder respond) {
    // The parts are views into `request.url`; parse_request copies the revision, so the job can
    // outlive the request.
    const UrlParts parts = split_url(request.url);
    auto wanted = parse_request(parts.path, parts.query);
    if (!wanted) {
        respond(error_response(400, kBadRequestText));
        return;
    }
    // A picture drawn before needs no thread, also not when all are busy.
    if (auto hit = cached_png(wanted->revision, wanted->index, wanted->width)) {
        respond(picture_response(*hit));
        return;
    }
    // `respond` is copied, not moved: the refusal below still needs it. With the default pool, 4
    // jobs running and 64 waiting, the next gets 503.
    std::function<void()> job = [wanted = std::move(*wanted), respond] { respond(answer(wanted)); };
    if (!pool.try_run(job)) respond(error_response(503, kBusyText));
}

platform::SchemeHandler scheme_handler(std::shared_ptr<PicturePool> pool) {
    return [pool = std::move(pool)](platform::SchemeRequest request, platform::SchemeResponder respond) {
        handle_scheme(*pool, std::move(request), std::move(respond));
    };
}

}  // namespace slide_render
