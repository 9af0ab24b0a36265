// Closing a visit in one step: for every listed lift of one house, the month's open maintenance
// becomes a completed record of the caller and its open inspection a done inspection tied to
// that record (or to the lift's record of the month done earlier). The request and its answer are kept under the
// client's idempotency key, so a retry after an unknown outcome replays instead of writing twice.
#include "http/errors.hpp"
#include "maintenance/area.hpp"
#include "maintenance/fields.hpp"
#include "maintenance/inspections.hpp"
#include "maintenance/visit_complete.hpp"
#include "objects/register.hpp"

#include <algorithm>

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

// Looked up by company and key without the user, so a key taken by a colleague is found and
// refused rather than treated as new.
constexpr const char* kStoredSql =
    "SELECT user_id, request, answer FROM maintenance_visit_completions "
    "WHERE company_id = ? AND idempotency_key = ?";
constexpr const char* kStoreSql =
    "INSERT INTO maintenance_visit_completions (company_id, idempotency_key, user_id, request, "
    "answer, created_at) VALUES (?, ?, ?, ?, ?, ?)";
// Covers the whole company's month; complete_visit then tests its own lifts against the set.
constexpr const char* kDoneSql =
    "SELECT lift_id, work_type FROM maintenance_records WHERE company_id = ? AND period = ? "
    "AND status = 'completed' AND deleted_at IS NULL AND voided_at IS NULL";

// Several completed records can match; the latest signed one comes first, and short_id settles
// equal times.
constexpr const char* kDoneRecordSql =
    "SELECT id FROM maintenance_records WHERE company_id = ? AND lift_id = ? AND period = ? "
    "AND work_type = ? AND status = 'completed' AND deleted_at IS NULL AND voided_at IS NULL "
    "ORDER BY signed_at DESC, short_id DESC";

constexpr std::size_t kMaxLifts = 200;

const http::TextField kIdempotencyKey{"idempotencyKey", 200, "Проверьте введенные данные"};
const http::ObjectField kLifts{"lifts", kMaxLifts, "Выберите лифты выезда."};
const http::ObjectField kInspection{"inspection", 1, "Укажите результат осмотра."};
const http::BoolField kHasDefects{"hasDefects"};
const http::TextField kResult{"result", fields::kText, "Укажите результат осмотра."};

}  // namespace

// Turns the body into one normal form without touching the database: defaults filled in, lifts
// sorted and unique. canonical_request relies on that form.
VisitCompletion read_visit_completion(const json::object& body) {
    const http::Body in(body);
    VisitCompletion v;
    v.object_id = in.required_text(fields::object_id);
    v.period = in.text(fields::period).value_or("");
    if (!valid_period(v.period))
        throw http::bad_request("invalid period: YYYY-MM", "Проверьте введенные данные");
    auto date = in.date(fields::date);
    if (!date) throw http::bad_request("invalid date: YYYY-MM-DD", "Укажите дату");
    v.date = *date;
    v.idempotency_key = in.required_text(kIdempotencyKey);
    if (auto report = in.text(fields::report)) v.report = *report;
    v.media = in.texts(fields::media);
    for (const auto& lift : in.objects(kLifts)) {
        VisitLiftInput one;
        one.asset_id = lift.required_text(fields::asset_id);
        if (auto ins = lift.object(kInspection)) {
            // A missing hasDefects counts as false. The result text goes through checked_result
            // together with the flag, so the two are judged as a pair.
            one.has_defects = ins->boolean(kHasDefects).value_or(false);
            one.result = checked_result(ins->text(kResult).value_or(""), one.has_defects);
        } else {
            // A lift sent without an inspection block is taken as inspected without defects,
            // should it turn out to have an open inspection.
            one.result = kNoDefects;
        }
        v.lifts.push_back(std::move(one));
    }
    if (v.lifts.empty()) throw http::invalid_field("lifts", "Выберите лифты выезда.");
    // Sorting does two jobs: the order in which the client lists lifts doesn't affect the
    // canonical request, and duplicates become neighbours. Lifts b, a, b turn into a, b, b, and
    // the comparison at i = 2 refuses the request.
    std::sort(v.lifts.begin(), v.lifts.end(),
              [](const auto& a, const auto& b) { return a.asset_id < b.asset_id; });
    for (std::size_t i = 1; i < v.lifts.size(); ++i)
        if (v.lifts[i].asset_id == v.lifts[i - 1].asset_id)
            throw http::invalid_field("lifts", "Лифт указан дважды.");
    return v;
}

// The text is stored and compared byte for byte on a retry, so changing a key, the field order or
// a default here makes retries of requests stored earlier look like different visits. Media keep
// the client's order, so the same links reordered are a different request. The idempotency key is
// left out, as it's what the row is found by.
std::string canonical_request(const VisitCompletion& v) {
    json::array lifts;
    for (const auto& l : v.lifts)
        lifts.push_back(json::object{
            {"assetId", l.asset_id},
            {"inspection", json::object{{"hasDefects", l.has_defects}, {"result", l.result}}}});
    json::array media;
    for (const auto& m : v.media) media.emplace_back(m);
    return json::serialize(
        json::object{{"objectId", v.object_id},
                     {"period", v.period},
                     {"date", v.date},
                     {"lifts", std::move(lifts)},
                     {"report", v.report ? json::value(*v.report) : json::value(nullptr)},
                     {"reportMediaUrls", std::move(media)}});
}

// Work without a mechanic is open to the caller. Otherwise the caller must be that mechanic or
// hold one of the two rights passed in, which lets the same rule serve maintenance and
// inspections.
bool may_act_on_work(const Caller& who, const std::string& work_mechanic_id, const char* any_right,
                     const char* complete_any_right) {
    if (who.can(any_right) || who.can(complete_any_right)) return true;
    return work_mechanic_id.empty() || work_mechanic_id == who.user_key();
}

// Works in two passes: the first decides and checks rights for every lift, the second writes. A
// refusal for the last lift therefore comes before anything is written for the first.
json::object complete_visit(Context& ctx, const Caller& who, const json::object& body) {
    // Just the entry check; whose work it is gets checked per lift further down.
    if (!who.can("maintenance.update") && !who.can("maintenance.update.any") &&
        !who.can("maintenance.complete.any"))
        throw http::forbidden();
    const auto in = read_visit_completion(body);
    const auto request = canonical_request(in);
    auto& c = ctx.conn();
    objects::require_object(c, who, in.object_id);

    db::Transaction tx(c);
    // The replay has to come before the month's state is read. After a successful first attempt
    // the work is already done, so evaluating the visit again would give an answer with empty
    // lists instead of the original one.
    if (auto stored = c.query_one(kStoredSql, {who.company_id, in.idempotency_key})) {
        // The same key with another user or a different canonical request is an error, not a
        // replay.
        if (stored->text("user_id") != who.user_key() || stored->text("request") != request)
            throw http::ApiError(422, "invalid idempotency key reuse",
                                 "Ключ повторной отправки уже использован для другого выезда.");
        // With the error code parse doesn't throw; a stored answer that isn't a JSON object is
        // returned as an empty one, and still nothing is written again.
        boost::system::error_code ec;
        auto answer = json::parse(stored->text("answer"), ec);
        return !ec && answer.is_object() ? answer.as_object() : json::object{};
    }

    FleetFilter filter;
    filter.object_id = in.object_id;
    auto fleet = load_fleet(c, who, filter);
    // Holds pointers into fleet, which stays unchanged until the end of the method.
    std::map<std::string, const FleetLift*> lifts;
    for (const auto& l : fleet) lifts[l.id] = &l;
    // The fleet covers just the requested object, so a missing lift needs a second lookup: 422 if
    // the company has it, 404 if it doesn't.
    for (const auto& l : in.lifts) {
        if (lifts.count(l.asset_id)) continue;
        if (c.query_one("SELECT 1 FROM lifts WHERE company_id = ? AND id = ?",
                        {who.company_id, l.asset_id}))
            throw http::ApiError(422, "lifts must belong to the object",
                                 "Лифты должны относиться к этому дому");
        throw http::ApiError(404, "unknown asset", "Лифт не найден");
    }

    const auto settings = load_settings(c, who.company_id);
    const auto all = occurrences(c, who, fleet, in.period, settings);
    std::set<std::pair<std::string, std::string>> done;  // lift, work type
    for (const auto& row : c.query(kDoneSql, {who.company_id, in.period}))
        done.insert({row.text("lift_id"), row.text("work_type")});

    // Every listed lift's work of the month: open maintenance and open inspection, or nothing at
    // all (skipped).
    struct Plan {
        // The pointers lead into in.lifts and all; both outlive the list of plans and aren't
        // changed after it is filled.
        const VisitLiftInput* lift;
        const Occurrence* maintenance;  // the month's maintenance work, done or not
        bool maintenance_open;
        std::optional<OpenInspection> inspection;
    };
    json::array skipped, completed, records, inspections;
    std::vector<Plan> to_write;
    // Not an error by itself: a caller without inspection rights can still close a visit in which
    // no listed lift has an open inspection.
    const bool inspects = who.can("inspection.update") || who.can("inspection.update.any") ||
                          who.can("inspection.complete.any");
    for (const auto& l : in.lifts) {
        const Occurrence* maintenance = nullptr;
        const Occurrence* inspection_work = nullptr;
        bool any_work = false;
        for (const auto& o : all) {
            if (o.asset_id != l.asset_id) continue;
            // Whatever isn't maintenance is taken as the inspection work. If a lift has several of
            // a kind, the last one is used.
            any_work = true;
            (o.produces == "maintenance" ? maintenance : inspection_work) = &o;
        }
        // Asked for separately from the occurrences, so an open inspection is closed even when the
        // month has no planned work for the lift. A lift is skipped when both are missing.
        auto inspection = open_inspection(c, who, l.asset_id, in.period);
        if (!any_work && !inspection) {
            skipped.emplace_back(l.asset_id);
            continue;
        }
        // False both when the maintenance is done and when there is none; the second pass tells
        // the two apart by the maintenance pointer.
        const bool maintenance_open =
            maintenance && !done.count({l.asset_id, planned_work_type(maintenance->plan_slug,
                                                                      maintenance->plan_name)});
        if (!maintenance_open && !inspection) continue;  // all done: neither written nor skipped
        if (maintenance_open && !may_act_on_work(who, maintenance->mechanic_id,
                                                 "maintenance.update.any",
                                                 "maintenance.complete.any"))
            throw http::forbidden("forbidden: own visit only", "Только свой выезд");
        if (inspection) {
            // One open inspection without the right refuses the whole visit, including the
            // maintenance the caller could have closed.
            if (!inspects) throw http::forbidden("forbidden", "Нет права проводить осмотры");
            // The inspection's own mechanic comes first, then the maintenance's; with neither the
            // name is empty and may_act_on_work lets the caller through. The last branch is a
            // temporary, so the expression yields a new string, and the const reference keeps it
            // alive.
            const auto& mechanic = inspection_work ? inspection_work->mechanic_id
                                   : maintenance   ? maintenance->mechanic_id
                                                   : std::string();
            if (!may_act_on_work(who, mechanic, "inspection.update.any", "inspection.complete.any"))
                throw http::forbidden("forbidden: own visit only", "Только свой выезд");
        }
        to_write.push_back(Plan{&l, maintenance, maintenance_open, std::move(inspection)});
    }

    // One time for the whole visit, so its records, inspections and stored answer carry the same
    // moment.
    const auto now = ctx.clock.now_ms();
    json::array media;
    for (const auto& m : in.media) media.emplace_back(m);
    bool wrote_maintenance = false;
    // Maintenance goes first because the inspection needs its record id. Say A has both works
    // open, B has its maintenance done and its inspection open, and C has no work: the answer
    // lists A and B as completed, one record, two inspections, and C as skipped.
    for (const auto& p : to_write) {
        const auto* o = p.maintenance;
        std::optional<std::string> maintenance_id;
        if (p.maintenance_open) {
            json::object fields{
                {"liftId", p.lift->asset_id},
                {"liftName", lift_name(*o->lift)},
                {"workType", planned_work_type(o->plan_slug, o->plan_name)},
                {"date", in.date},
                {"period", in.period},
                {"status", "completed"},
                {"performerId", who.user_key()},
                {"performerName", who.user_name},
                {"creatorId", who.user_key()},
                {"creatorName", who.user_name},
                {"report", in.report ? json::value(*in.report) : json::value(nullptr)},
                {"reportMediaUrls", media},
                {"signedAt", iso8601(now)}};
            auto record = insert_record(c, now, who.company_id, fields);
            maintenance_id = std::string(record.at("id").as_string());
            records.emplace_back(*maintenance_id);
            wrote_maintenance = true;
        } else if (o) {
            // Maintenance done earlier: the inspection goes with that record.
            if (auto row = c.query_one(kDoneRecordSql,
                                       {who.company_id, p.lift->asset_id, in.period,
                                        planned_work_type(o->plan_slug, o->plan_name)}))
                maintenance_id = row->text("id");
        }
        // The record id and planned date come from the open inspection found in the first pass,
        // the result and defect flag from the request.
        if (p.inspection) {
            DoneInspection d;
            d.lift_id = p.lift->asset_id;
            d.period = in.period;
            d.record_id = p.inspection->record_id;
            d.planned_date = p.inspection->planned_date;
            d.result = p.lift->result;
            d.has_defects = p.lift->has_defects;
            // Stays empty when the month has no maintenance for the lift, so the inspection is
            // then written without a link.
            d.maintenance_id = maintenance_id;
            auto done_inspection = write_done_inspection(c, now, who, d);
            inspections.emplace_back(done_inspection.at("id"));
        }
        completed.emplace_back(p.lift->asset_id);
    }
    // Once after the loop rather than per lift, and not at all if just inspections were closed.
    if (wrote_maintenance) refresh_next_dates(c, who, today_of(ctx, who), fleet);

    json::object answer{{"skipped", std::move(skipped)},
                        {"completed", std::move(completed)},
                        {"records", std::move(records)},
                        {"inspections", std::move(inspections)}};
    // Stored in the same transaction as the records, so the key and the work it stands for are
    // committed together. A visit in which every lift was skipped is stored too, and its retry
    // gets the same answer.
    c.execute(kStoreSql, {who.company_id, in.idempotency_key, who.user_key(), request,
                          json::serialize(answer), now});
    tx.commit();
    return answer;
}

}  // namespace orvex::maintenance
