// Closing a visit in one step: for every listed lift of one house, the month's open maintenance
// becomes a completed record of the caller. The request and its answer are kept under the
// client's idempotency key, so a retry after an unknown outcome replays instead of writing twice.
#include "http/errors.hpp"
#include "maintenance/area.hpp"
#include "maintenance/fields.hpp"
#include "maintenance/visit_complete.hpp"
#include "objects/register.hpp"

#include <algorithm>

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

constexpr const char* kStoredSql =
    "SELECT user_id, request, answer FROM maintenance_visit_completions "
    "WHERE company_id = ? AND idempotency_key = ?";
constexpr const char* kStoreSql =
    "INSERT INTO maintenance_visit_completions (company_id, idempotency_key, user_id, request, "
    "answer, created_at) VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kDoneSql =
    "SELECT lift_id, work_type FROM maintenance_records WHERE company_id = ? AND period = ? "
    "AND status = 'completed' AND deleted_at IS NULL AND voided_at IS NULL";

constexpr std::size_t kMaxLifts = 200;

const http::TextField kIdempotencyKey{"idempotencyKey", 200, "Проверьте введенные данные"};
const http::ObjectField kLifts{"lifts", kMaxLifts, "Выберите лифты выезда."};
const http::ObjectField kInspection{"inspection", 1, "Укажите результат осмотра."};
const http::BoolField kHasDefects{"hasDefects"};
const http::TextField kResult{"result", fields::kText, "Укажите результат осмотра."};

// Lower case of the Russian and Latin letters, enough to compare a result with "Замечаний нет".
std::string lower_ru(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(std::tolower(b)));
            continue;
        }
        if (i + 1 < text.size()) {
            auto n = static_cast<unsigned char>(text[i + 1]);
            // А–П (D0 90–9F) → а–п (D0 B0–BF); Р–Я (D0 A0–AF) → р–я (D1 80–8F); Ё (D0 81) → ё.
            if (b == 0xD0 && n >= 0x90 && n <= 0x9F) {
                out += {static_cast<char>(0xD0), static_cast<char>(n + 0x20)};
                ++i;
                continue;
            }
            if (b == 0xD0 && n >= 0xA0 && n <= 0xAF) {
                out += {static_cast<char>(0xD1), static_cast<char>(n - 0x20)};
                ++i;
                continue;
            }
            if (b == 0xD0 && n == 0x81) {
                out += {static_cast<char>(0xD1), static_cast<char>(0x91)};
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::string inspection_result(bool has_defects, const std::string& text) {
    const auto trimmed = http::trim_text(text);
    const bool says_nothing = trimmed.empty() || lower_ru(trimmed) == lower_ru(kNoRemarks);
    if (has_defects && says_nothing)
        throw http::invalid_field("result", "Опишите выявленные неисправности.");
    return trimmed.empty() ? std::string(kNoRemarks) : trimmed;
}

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
            one.has_defects = ins->boolean(kHasDefects).value_or(false);
            one.result = inspection_result(one.has_defects, ins->text(kResult).value_or(""));
        } else {
            one.result = kNoRemarks;
        }
        v.lifts.push_back(std::move(one));
    }
    if (v.lifts.empty()) throw http::invalid_field("lifts", "Выберите лифты выезда.");
    std::sort(v.lifts.begin(), v.lifts.end(),
              [](const auto& a, const auto& b) { return a.asset_id < b.asset_id; });
    for (std::size_t i = 1; i < v.lifts.size(); ++i)
        if (v.lifts[i].asset_id == v.lifts[i - 1].asset_id)
            throw http::invalid_field("lifts", "Лифт указан дважды.");
    return v;
}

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

bool may_act_on_work(const Caller& who, const std::string& work_mechanic_id, const char* any_right,
                     const char* complete_any_right) {
    if (who.can(any_right) || who.can(complete_any_right)) return true;
    return work_mechanic_id.empty() || work_mechanic_id == who.user_id;
}

json::object complete_visit(Context& ctx, const Caller& who, const json::object& body) {
    if (!who.can("maintenance.update") && !who.can("maintenance.update.any") &&
        !who.can("maintenance.complete.any"))
        throw http::forbidden();
    const auto in = read_visit_completion(body);
    const auto request = canonical_request(in);
    auto& c = ctx.conn();
    objects::require_object(c, who.principal, in.object_id);

    db::Transaction tx(c);
    if (auto stored = c.query_one(kStoredSql, {who.company_id, in.idempotency_key})) {
        if (stored->text("user_id") != who.user_id || stored->text("request") != request)
            throw http::ApiError(422, "invalid idempotency key reuse",
                                 "Ключ повторной отправки уже использован для другого выезда.");
        boost::system::error_code ec;
        auto answer = json::parse(stored->text("answer"), ec);
        return !ec && answer.is_object() ? answer.as_object() : json::object{};
    }

    FleetFilter filter;
    filter.object_id = in.object_id;
    auto fleet = load_fleet(c, who, filter);
    std::map<std::string, const FleetLift*> lifts;
    for (const auto& l : fleet) lifts[l.id] = &l;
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

    // Every listed lift's work of the month: open maintenance, or nothing at all (skipped).
    json::array skipped, completed, records;
    std::vector<std::pair<const VisitLiftInput*, const Occurrence*>> to_write;
    for (const auto& l : in.lifts) {
        const Occurrence* maintenance = nullptr;
        bool any_work = false;
        for (const auto& o : all) {
            if (o.asset_id != l.asset_id) continue;
            any_work = true;
            if (o.produces == "maintenance") maintenance = &o;
        }
        if (!any_work) {
            skipped.emplace_back(l.asset_id);
            continue;
        }
        if (!maintenance ||
            done.count({l.asset_id, planned_work_type(maintenance->plan_slug,
                                                      maintenance->plan_name)}))
            continue;  // its works are done: neither written again nor skipped
        if (!may_act_on_work(who, maintenance->mechanic_id, "maintenance.update.any",
                             "maintenance.complete.any"))
            throw http::forbidden("forbidden: own visit only", "Только свой выезд");
        to_write.emplace_back(&l, maintenance);
    }

    const auto now = ctx.clock.now_ms();
    json::array media;
    for (const auto& m : in.media) media.emplace_back(m);
    for (const auto& [lift, o] : to_write) {
        json::object fields{{"liftId", lift->asset_id},
                            {"liftName", lift_name(*o->lift)},
                            {"workType", planned_work_type(o->plan_slug, o->plan_name)},
                            {"date", in.date},
                            {"period", in.period},
                            {"status", "completed"},
                            {"performerId", who.user_id},
                            {"performerName", who.user_name},
                            {"creatorId", who.user_id},
                            {"creatorName", who.user_name},
                            {"report", in.report ? json::value(*in.report) : json::value(nullptr)},
                            {"reportMediaUrls", media},
                            {"signedAt", iso8601(now)}};
        auto record = insert_record(c, now, who.company_id, fields);
        completed.emplace_back(lift->asset_id);
        records.emplace_back(record.at("id"));
    }
    if (!to_write.empty()) refresh_next_dates(c, who, fleet);

    json::object answer{{"skipped", std::move(skipped)},
                        {"completed", std::move(completed)},
                        {"records", std::move(records)}};
    c.execute(kStoreSql, {who.company_id, in.idempotency_key, who.user_id, request,
                          json::serialize(answer), now});
    tx.commit();
    return answer;
}

}  // namespace orvex::maintenance
