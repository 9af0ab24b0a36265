/*
 * Wraps a slow handler in an async route: the caller is authenticated first, then the work is
 * queued under the company's id and answers through the responder from the pool. The job copies
 * the handler, request and responder because it outlives this callback, while `ctx` is held by
 * reference and must outlive the routes.
 */
#include "accounts/heavy.hpp"

#include <iostream>

#include "accounts/auth.hpp"
#include "http/response.hpp"

namespace orvex::accounts {

void add_heavy(http::Router& r, Context& ctx, std::string_view method, std::string pattern,
               http::Handler handler, http::RouteOptions options) {
    r.add_async(
        method, std::move(pattern),
        [&ctx, handler = std::move(handler)](std::shared_ptr<http::Request> req,
                                             http::Responder res) {
            // Unknown callers never reach the queue; the handler checks rights itself.
            auto p = authenticate(ctx, *req, Access::allow_read_only);
            bool queued = ctx.work.submit(p.company_id, [&ctx, handler, req, res] {
                try {
                    res.send(handler(*req));
                } catch (const http::ApiError& e) {
                    res.send_error(e);
                } catch (const std::exception& e) {
                    res.send(http::failure_response(e));
                }
                // The answer has already gone out; this keeps a transaction the handler left open
                // from leaking into later work on the same connection.
                auto& c = ctx.conn();
                if (c.in_transaction()) {
                    std::cerr << "orvex-api: " << req->raw.method_string() << " " << req->path
                              << " left a database transaction open; rolled back\n";
                    try {
                        c.exec_script("ROLLBACK");
                    } catch (...) {
                    }
                }
            });
            // The company's share is used up, so nothing was queued and the refusal has to be sent
            // here, with a hint to retry in 5 seconds.
            if (!queued) {
                auto answer = http::error_response(http::ApiError(
                    429, "too_many_jobs",
                    "Компания уже формирует несколько документов. Дождитесь их и повторите."));
                answer.set(http::bhttp::field::retry_after, "5");
                res.send(std::move(answer));
            }
        },
        options);
}

}  // namespace orvex::accounts
