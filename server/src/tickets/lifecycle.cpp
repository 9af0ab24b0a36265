/*
 * Decides who may move a ticket between statuses and change its fields, and builds the fault
 * journal and management company PDFs from stored tickets. For an update, authorize_update derives
 * an action from the old and new status and asks allowed about it. The journal functions share
 * journal_rows, so count, times and PDF follow the same filters. A report starts in uk_preview as
 * an unnumbered draft, and uk_issue then numbers it; both need a completed or archived ticket that
 * has not changed in between. Ticket reads for journals and reports go through find_ticket, which
 * applies the caller's visibility.
 */
#include "tickets/lifecycle.hpp"
#include "tickets/fields.hpp"

#include "accounts/company_time.hpp"

#include "files/files.hpp"
#include "http/errors.hpp"
#include "http/body.hpp"
#include "pdf/pdf.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <fstream>
#include <iterator>

namespace orvex::tickets::lifecycle {

namespace json = boost::json;

namespace {

// Blank input becomes an empty string; the check on b matters because substr would throw on npos.
// The lambda takes unsigned char since tolower is undefined for negative values, which bytes of
// UTF-8 text can be.
std::string trimmed_lower(std::string s) {
    auto b = s.find_first_not_of(" \t\r\n");
    auto e = s.find_last_not_of(" \t\r\n");
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

[[noreturn]] void refuse() {
    throw http::forbidden("forbidden", "Недостаточно прав для этого действия.");
}

// Fields an engineer changes on his own ticket while working on it (the road and the report).
constexpr std::array kFieldWork{"fieldStage", "enRouteAt", "arrivedAt", "enRouteEtaAt",
                                "evacuatedAt"};
constexpr std::array kReport{"completionReport", "completionReportMediaUrls"};
// Everything else a PATCH may carry is the edit dialog's, which is for managers.
constexpr std::array kEditOnly{"objectId",       "objectName", "liftId",      "liftName",
                               "liftNumber",     "entrance",   "description", "eventTime",
                               "resolutionTime", "photos",     "chatId",      "acceptedAt"};

// The key is a string_view, so the comparison is by content and not by pointer.
template <std::size_t N>
bool one_of(const std::array<const char*, N>& names, std::string_view key) {
    return std::find_if(names.begin(), names.end(), [&](const char* n) { return key == n; }) !=
           names.end();
}

// Expects a normalized status. While work is in progress only the assigned engineer passes here;
// managers do not need this rule in authorize_update, which returns for them earlier. After
// archiving the engineer loses the right and the manager keeps it.
bool may_write_report(const std::string& status, const Standing& s) {
    if (status == "in_progress") return s.mine;
    if (status == "completed") return s.mine || s.manager;
    if (status == "archived") return s.manager;
    return false;
}

// Times in the company's zone ("Europe/Moscow" unless the company has its own).
std::string local_time(std::optional<std::int64_t> ms, bool with_time = true,
                       const std::string& zone = accounts::kDefaultTimeZone) {
    if (!ms) return "";
    return accounts::local_display(*ms, zone, with_time);
}

// Returns null for a code that is not in the table; type_text then prints the code itself, so an
// unknown type still shows up in a document.
const char* type_label(const std::string& type) {
    static const std::pair<const char*, const char*> labels[] = {
        {"emergency", "Неисправность"},
        {"stopped", "Лифт не работает"},
        {"stuck", "Застревание"},
        {"intercom", "Неисправность ДС"},
        {"dispatch_control", "Диспетчерский контроль"},
        {"qr_code", "QR-код"},
        {"maintenance", "Плановое обслуживание"},
        {"repair", "Текущий ремонт (ТР)"},
        {"repair_emergency", "Аварийный ремонт (АР)"},
        {"pto", "ПТО"},
        {"malfunction", "Неисправность"}};
    for (const auto& [code, label] : labels)
        if (type == code) return label;
    return nullptr;
}
std::string type_text(const std::string& type) {
    if (type.empty()) return "Тип не указан";
    const char* l = type_label(type);
    return l ? l : type;
}

// Takes the latest "completed" event, because a ticket can be completed more than once: with
// events at 10:00 and 15:30 the result is 15:30. Malformed entries are skipped. Without a usable
// event it falls back to resolution_time, and without that the text is empty.
std::string completion_time(const db::Row& row) {
    std::optional<std::int64_t> at;
    boost::system::error_code ec;
    auto timeline = json::parse(row.text("timeline"), ec);
    if (!ec && timeline.is_array())
        for (const auto& e : timeline.as_array()) {
            if (!e.is_object()) continue;
            const auto& o = e.as_object();
            auto* type = o.if_contains("type");
            auto* ts = o.if_contains("timestamp");
            if (!type || !ts || !type->is_string() || !ts->is_string() ||
                type->as_string() != "completed")
                continue;
            auto ms = parse_iso8601(std::string(ts->as_string()));
            if (ms && (!at || *ms > *at)) at = ms;
        }
    if (!at) at = row.opt_integer("resolution_time");
    return local_time(at);
}

// find_ticket decides whether the caller may see the ticket; the second query then fetches the raw
// row, whose columns the checks and the PDF read directly.
std::optional<db::Row> visible_row(db::Connection& c, const Caller& who, const std::string& id) {
    auto ticket = find_ticket(c, who, id);
    if (!ticket) return std::nullopt;
    return c.query_one("SELECT * FROM tickets WHERE id = ? AND company_id = ?",
                       {id, who.company_id});
}

// Accepts the column as a blob or as a string; a value of another type, null included, gives empty
// bytes.
std::string blob_of(const db::Row& row, std::string_view column) {
    const auto& v = row.at(column);
    if (auto* b = std::get_if<db::Blob>(&v)) return b->bytes;
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

// A null revision marks a draft; revision and issued_at are set together when the report is
// issued.
json::object revision_json(const db::Row& r) {
    json::object o{{"id", r.text("id")}, {"author", r.text("author")}};
    o["revision"] =
        r.is_null("revision") ? json::value(nullptr) : json::value(r.integer("revision"));
    o["issuedAt"] = r.is_null("issued_at") ? json::value(nullptr)
                                           : json::value(iso8601(r.integer("issued_at")));
    return o;
}

// The bytes of the chosen report photos that are the company's stored files; others are left
// out (a photo removed from storage does not stop the report).
std::vector<std::string> photo_bytes(Context& ctx, const std::string& company_id,
                                     const json::array& photos) {
    // 32 << 20 is 33,554,432 bytes, or 32 MiB; a file of exactly that size is still taken.
    constexpr std::int64_t kMaxPhotoBytes = 32ll << 20;
    std::vector<std::string> out;
    for (const auto& v : photos) {
        if (!v.is_string()) continue;
        std::string key(v.as_string());
        // Reduces a photo reference to a storage key: "/acme/ticket-files/p.jpg?v=2" becomes
        // "acme/ticket-files/p.jpg". The lookup below needs the form without query and leading
        // slashes.
        if (auto q = key.find('?'); q != std::string::npos) key.resize(q);
        while (!key.empty() && key.front() == '/') key.erase(0, 1);
        auto file = files::find_file(ctx, company_id, key);
        if (!file || file->size > kMaxPhotoBytes) continue;
        std::ifstream in(files::file_path(ctx, *file), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that could not be opened yields no bytes, so the empty check covers that case
        // too.
        if (in.bad() || bytes.empty()) continue;
        out.push_back(std::move(bytes));
    }
    return out;
}

// Serves both drafts and issued reports: without a revision the header calls the document a draft.
// Description and work come from the arguments, not from the ticket, since the author may have
// reworded them for the report; the remaining fields are read from the row.
std::string uk_report_pdf(const db::Row& ticket, const std::string& company_name,
                          const std::string& description, const std::string& work,
                          const std::vector<std::string>& photos,
                          std::optional<std::int64_t> revision, std::int64_t at) {
    pdf::Document doc;
    doc.title("Отчет по заявке № " + std::to_string(ticket.integer("short_number")));
    doc.paragraph(revision ? "Редакция " + std::to_string(*revision) + " от " + local_time(at)
                           : "Черновик от " + local_time(at));
    doc.space(6);
    doc.field("Обслуживающая организация", company_name);
    doc.field("Объект", ticket.text("object_name"));
    std::string lift = ticket.opt_text("lift_name").value_or("");
    // Joins name and number: "Грузовой" and "2" give "Грузовой, № 2", and a number alone gives "№
    // 2".
    if (auto n = ticket.opt_text("lift_number"); n && !n->empty())
        lift += (lift.empty() ? "№ " : ", № ") + *n;
    doc.field("Лифт", lift);
    doc.field("Тип заявки", type_text(ticket.text("ticket_type")));
    doc.field("Создана", local_time(ticket.opt_integer("created_at")));
    doc.field("Выполнена", completion_time(ticket));
    doc.field("Исполнитель", ticket.opt_text("assigned_mechanic_name").value_or(""));
    doc.heading("Обращение");
    doc.paragraph(description);
    doc.heading("Выполненные работы");
    doc.paragraph(work);
    if (!photos.empty()) {
        doc.heading("Фотографии к отчету");
        // An image the PDF writer does not accept is replaced by a line of text, so one bad photo
        // does not fail the whole report.
        for (const auto& bytes : photos)
            if (!doc.image(bytes)) doc.paragraph("Фотография в неизвестном формате.");
    }
    return doc.finish();
}

// A report photo must be an image stored among a company's ticket files:
// "<storage>/ticket-files/…".
bool is_report_photo(const std::string& ref) {
    std::string path = ref;
    if (auto q = path.find('?'); q != std::string::npos) path.resize(q);
    // For an absolute reference everything up to the path is dropped. One without a path becomes
    // empty and is rejected below.
    if (auto scheme = path.find("://"); scheme != std::string::npos) {
        auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    auto first = path.find('/');
    if (first == std::string::npos || first == 0) return false;
    // The folder must come straight after the first path segment; 13 is the length of
    // "ticket-files/". So "acme/ticket-files/p.JPG" passes, while "ticket-files/p.jpg" fails
    // because its first segment is the folder itself.
    if (path.compare(first + 1, 13, "ticket-files/") != 0) return false;
    auto lower = trimmed_lower(path);
    if (lower.ends_with(".svg")) return false;
    for (const char* ext : {".jpg", ".jpeg", ".png", ".webp", ".gif", ".heic", ".bmp"})
        if (lower.ends_with(ext)) return true;
    return false;
}

// Shared gate of preview and issue: in other statuses the work is not finished, and the caller
// gets a conflict.
void require_drafting(const db::Row& ticket) {
    auto status = normalize_status(ticket.text("status"));
    if (status != "completed" && status != "archived")
        throw http::conflict("ticket_not_completed",
                             "Отчет для УК составляется по выполненной заявке.");
}

}  // namespace

bool is_incident_type(const std::string& type) {
    auto t = trimmed_lower(type);
    return t == "stuck" || t == "stopped";
}
bool is_repair_type(const std::string& type) {
    auto t = trimmed_lower(type);
    return t == "repair" || t == "repair_emergency" || t == "pto";
}

// The rule table for one action in one status, given who the caller is. The status must already be
// normalized, as it is compared literally. Being the assigned engineer is not enough to accept,
// archive or edit.
bool allowed(Action action, const std::string& status, const Standing& s) {
    switch (action) {
        case Action::accept:
            return status == "new" && (s.manager || s.may_accept);
        case Action::resume:
            return status == "waiting" && (s.manager || s.mine);
        case Action::report:
            return may_write_report(status, s);
        case Action::finish:
        case Action::pause:
        case Action::repair:
            return status == "in_progress" && (s.manager || s.mine);
        case Action::archive:
            return status == "completed" && s.manager;
        case Action::unarchive:
            return status == "archived" && s.manager;
        case Action::edit:
            return s.manager;
    }
    return false;
}

// The status an action leads to; an empty string means the status stays as it is. Repair moves the
// ticket to "waiting" only when parts are awaited.
std::string target_status(Action action, bool parts_awaited) {
    switch (action) {
        case Action::accept:
        case Action::resume:
            return "in_progress";
        case Action::finish:
        case Action::unarchive:
            return "completed";
        case Action::pause:
            return "waiting";
        case Action::repair:
            return parts_awaited ? "waiting" : "";
        case Action::archive:
            return "archived";
        case Action::report:
        case Action::edit:
            return "";
    }
    return "";
}

// Checks a PATCH body against the stored row and returns quietly if it may be applied; otherwise
// it throws. The status change is judged first, because the field rules further down depend on
// which action it turned out to be. Nothing is written here.
void authorize_update(const Caller& who, const db::Row& row, const json::object& body) {
    const auto status = normalize_status(row.text("status"));
    const auto engineer = row.opt_text("assigned_mechanic_id").value_or("");
    Standing s;
    s.manager = who.can("tickets.update.any");
    s.may_accept = who.can("tickets.action.accept");
    s.mine = engineer == who.user_key();

    // Stays empty when the body has no status, which is different from a status equal to the
    // stored one; neither counts as a transition below.
    std::optional<std::string> next;
    const http::Body in(body);
    if (auto v = in.text(fields::status)) next = normalize_status(*v);
    const auto assignee = in.text(fields::mechanic_id);
    // An accept names the caller as the engineer and carries none of the edit dialog's fields.
    const bool accepting = next == "in_progress" && assignee == who.user_key() &&
                           !body.contains("description") &&
                           !body.contains("objectId");
    // Covers two people taking the same ticket: the second one gets a conflict naming the cause
    // instead of a plain refusal. It must stay ahead of the manager shortcut, or a manager's
    // accept would silently replace the engineer who already took the ticket.
    if (accepting && status != "new" && !engineer.empty() && engineer != who.user_key())
        throw http::conflict("already_accepted", "Заявку уже взял в работу другой механик.");

    // Managers edit any ticket and may set any status (the edit dialog's status field).
    if (s.manager) return;

    // No action means no status change, and then only the field rules decide. A change outside the
    // six pairs below, such as "new" to "completed", finds no action and is refused.
    std::optional<Action> action;
    if (next && *next != status) {
        if (status == "new" && *next == "in_progress")
            action = Action::accept;
        else if (status == "in_progress" && *next == "completed")
            action = Action::finish;
        else if (status == "in_progress" && *next == "waiting")
            action = Action::pause;
        else if (status == "waiting" && *next == "in_progress")
            action = Action::resume;
        else if (status == "completed" && *next == "archived")
            action = Action::archive;
        else if (status == "archived" && *next == "completed")
            action = Action::unarchive;
        if (!action || !allowed(*action, status, s)) refuse();
        // A non-manager can accept only for himself: naming another engineer, or sending a
        // description or object along, is refused here.
        if (*action == Action::accept && !accepting) refuse();
    }
    const bool taking = action == Action::accept;
    // The road fields stay open during a pause as well, unlike the ticket type, which needs
    // "in_progress".
    const bool working = s.mine && (status == "in_progress" || status == "waiting");

    for (const auto& [key, value] : body) {
        // These keys need no rule of their own: the status was judged above, and the other two
        // accompany a change.
        if (key == "status" || key == "expectedUpdatedAt" || key == "timelineEventTitle") continue;
        if (key == "assignedMechanicId" || key == "assignedMechanicName") {
            // Taking a ticket sets both the id and the name. Afterwards its engineer may still
            // send his name, but the id passes only if it equals the stored one.
            if (taking || (s.mine && status != "new" && key == "assignedMechanicName")) continue;
            if (key == "assignedMechanicId" && value.is_string() && value.as_string() == engineer)
                continue;
            refuse();
        }
        if (one_of(kReport, key)) {
            // Finishing and pausing append to the report of a ticket in progress.
            if (may_write_report(status, s) ||
                (action && allowed(*action, status, s) && status == "in_progress"))
                continue;
            refuse();
        }
        // The type may also be sent unchanged. An engineer can thus turn "stopped" into "repair"
        // on his own ticket, but not into "intercom".
        if (key == "ticketType") {
            // "Нужен ремонт" turns one's own ticket in progress into a repair.
            if (status == "in_progress" && s.mine && value.is_string() &&
                (is_repair_type(std::string(value.as_string())) ||
                 value.as_string() == row.text("ticket_type")))
                continue;
            refuse();
        }
        if (one_of(kFieldWork, key)) {
            if (working || taking) continue;
            refuse();
        }
        if (one_of(kEditOnly, key)) refuse();
    }
}

// ---- fault journals ----

bool in_journal(const std::string& kind, const std::string& ticket_type) {
    auto t = trimmed_lower(ticket_type);
    if (kind == "lift")
        return t == "stuck" || t == "stopped" || t == "emergency" || t == "malfunction" ||
               t == "qr_code";
    if (kind == "comm") return t == "intercom" || t == "dispatch_control";
    return false;
}

namespace {
// Filters in two stages: SQL narrows by company, status, dates, object and lift, then the loop
// applies the rules SQL does not hold, namely the journal kind, the caller's visibility and the
// picked tickets. Proposed tickets are left out, as they are not accepted into work yet.
std::vector<db::Row> journal_rows(db::Connection& c, const Caller& who, const JournalQuery& q) {
    std::string sql = "SELECT * FROM tickets WHERE company_id = ? AND status <> 'proposed'";
    // Values must be appended in the same order as their placeholders, so each optional condition
    // adds its text and its parameter together.
    std::vector<db::Value> params{who.company_id};
    if (q.closed_only) sql += " AND status IN ('completed', 'archived')";
    if (q.from) {
        sql += " AND created_at >= ?";
        params.emplace_back(*q.from);
    }
    // The upper bound is exclusive while the lower one is inclusive, so adjoining periods do not
    // share a ticket.
    if (q.to) {
        sql += " AND created_at < ?";
        params.emplace_back(*q.to);
    }
    if (q.object_id) {
        sql += " AND object_id = ?";
        params.emplace_back(*q.object_id);
    }
    if (q.lift_id) {
        sql += " AND lift_id = ?";
        params.emplace_back(*q.lift_id);
    }
    sql += " ORDER BY created_at, short_number";
    std::vector<db::Row> out;
    for (auto& row : c.query(sql, params)) {
        // The kind test needs only the row at hand, so it runs before the lookup made for each
        // remaining ticket.
        if (!in_journal(q.kind, row.text("ticket_type"))) continue;
        if (!find_ticket(c, who, row.text("id"))) continue;  // scope and own-only rules
        // An empty selection means no restriction, not an empty journal.
        if (!q.ticket_ids.empty() && std::find(q.ticket_ids.begin(), q.ticket_ids.end(),
                                               row.text("id")) == q.ticket_ids.end())
            continue;
        out.push_back(std::move(row));
    }
    return out;
}
}  // namespace

// Loads and filters the full rows instead of using COUNT, because the kind and visibility rules
// are applied outside SQL.
std::int64_t journal_count(db::Connection& c, const Caller& who, const JournalQuery& q) {
    return static_cast<std::int64_t>(journal_rows(c, who, q).size());
}

// Creation times in ascending order, as journal_rows sorts by them; a row without one is skipped.
std::vector<std::int64_t> journal_times(db::Connection& c, const Caller& who,
                                        const JournalQuery& q) {
    std::vector<std::int64_t> out;
    for (const auto& r : journal_rows(c, who, q))
        if (auto at = r.opt_integer("created_at")) out.push_back(*at);
    return out;
}

// Renders the rows in journal order. With no matches the document is still produced, with an empty
// table and a note below it.
std::string journal_pdf(db::Connection& c, const Caller& who, const JournalQuery& q,
                        const std::string& number, const std::string& company_name) {
    auto rows = journal_rows(c, who, q);
    pdf::Document doc(pdf::Document::Orientation::landscape);
    doc.title(q.kind == "lift" ? "Журнал регистрации неисправностей лифтов"
                               : "Журнал регистрации неисправностей связи и СДК");
    if (!number.empty()) doc.field("Номер журнала", number);
    doc.field("Организация", company_name);
    const auto zone = accounts::company_time_zone(c, who.company_id);
    std::string period = q.from ? "с " + local_time(q.from, false, zone) : std::string();
    // Since the bound is exclusive, one millisecond is taken off before printing: a period ending
    // at midnight on 1 February reads as ending on 31 January.
    if (q.to)
        period +=
            std::string(period.empty() ? "" : " ") + "по " + local_time(*q.to - 1, false, zone);
    doc.field("Период", period.empty() ? "за все время" : period);
    doc.space(6);
    std::vector<std::vector<std::string>> cells;
    for (const auto& r : rows) {
        std::string lift = r.opt_text("lift_name").value_or("");
        if (auto n = r.opt_text("lift_number"); n && !n->empty())
            lift += (lift.empty() ? "№ " : ", № ") + *n;
        // The nine cells must keep the order of the nine column headings passed to the table
        // below.
        cells.push_back({std::to_string(r.integer("short_number")),
                         local_time(r.opt_integer("created_at"), true, zone), r.text("object_name"),
                         lift, type_text(r.text("ticket_type")), r.text("description"),
                         r.opt_text("assigned_mechanic_name").value_or(""),
                         r.opt_text("completion_report").value_or(""), completion_time(r)});
    }
    doc.table({{"№", 0.5},
               {"Дата и время", 1.1},
               {"Объект", 1.6},
               {"Лифт", 0.9},
               {"Вид", 1},
               {"Неисправность", 2},
               {"Исполнитель", 1.3},
               {"Выполненные работы", 2},
               {"Устранено", 1.1}},
              cells);
    if (rows.empty()) doc.paragraph("Записей за период нет.");
    return doc.finish();
}

// ---- management company report ----

json::array uk_revisions(db::Connection& c, const Caller& who, const std::string& ticket_id) {
    if (!visible_row(c, who, ticket_id))
        throw http::not_found("ticket_not_found", "Заявка не найдена.");
    json::array out;
    for (const auto& r : c.query(
             "SELECT id, revision, issued_at, author FROM ticket_uk_reports WHERE company_id = ? "
             "AND ticket_id = ? AND revision IS NOT NULL ORDER BY revision DESC",
             {who.company_id, ticket_id}))
        out.push_back(revision_json(r));
    return out;
}

// Renders a draft PDF and stores it with the texts and photo list it was made from, so that
// issuing can build the final document without the client sending them again. The returned id is
// the one uk_pdf and uk_issue expect.
json::object uk_preview(Context& ctx, const Caller& who, const std::string& ticket_id,
                        const json::object& body, const std::string& company_name) {
    auto& c = ctx.conn();
    db::Transaction tx(c);
    auto ticket = visible_row(c, who, ticket_id);
    if (!ticket) throw http::not_found("ticket_not_found", "Заявка не найдена.");
    require_drafting(*ticket);
    const http::Body in(body);
    auto updated = in.text(fields::report_updated_at);
    auto updated_ms = updated ? parse_iso8601(*updated) : std::nullopt;
    // The client names the ticket version it was looking at. A missing or unreadable time is
    // treated like a stale one, so a draft cannot be made from an unknown version.
    if (!updated_ms || *updated_ms != ticket->integer("updated_at"))
        throw http::conflict("ticket_changed", "Заявка изменена. Загрузите изменения заявки.");
    auto description = in.required_text(fields::report_description);
    auto work = in.required_text(fields::report_work);
    json::array photos;
    if (auto* p = body.if_contains("photos"); p && p->is_array()) {
        // Only the ticket's own report media may go into the report.
        boost::system::error_code ec;
        auto media = json::parse(ticket->text("completion_report_media_urls"), ec);
        for (const auto& v : p->as_array()) {
            if (!v.is_string() || !is_report_photo(std::string(v.as_string()))) continue;
            // The reference must match an entry of the ticket's media list character for
            // character, query part included. Unknown photos are dropped without an error, and if
            // the list cannot be parsed all of them are.
            bool known = !ec && media.is_array() &&
                         std::any_of(media.as_array().begin(), media.as_array().end(),
                                     [&](const json::value& m) {
                                         return m.is_string() && m.as_string() == v.as_string();
                                     });
            if (known) photos.push_back(v);
        }
    }
    // One instant serves as the date in the PDF, the creation time of the draft and the base of
    // the clean-up, which deletes unissued drafts of this ticket older than 24 hours. Issued
    // revisions are not touched.
    auto now = ctx.clock.now_ms();
    auto id = random_token(12);
    auto bytes = uk_report_pdf(*ticket, company_name, description, work,
                               photo_bytes(ctx, who.company_id, photos), std::nullopt, now);
    // Drafts are throwaway: only the latest few of a ticket are kept.
    c.execute(
        "DELETE FROM ticket_uk_reports WHERE company_id = ? AND ticket_id = ? AND revision IS NULL "
        "AND "
        "created_at < ?",
        {who.company_id, ticket_id, now - std::int64_t{24} * 3600 * 1000});
    // ticket_updated_at records the version the draft was made from; uk_issue compares it with the
    // ticket to detect later changes.
    c.execute(
        "INSERT INTO ticket_uk_reports (id, company_id, ticket_id, revision, ticket_updated_at, "
        "description, "
        "work, photos, author, created_at, pdf) VALUES (?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?)",
        {id, who.company_id, ticket_id, ticket->integer("updated_at"), description, work,
         json::serialize(photos), who.user_name, now, db::Blob{bytes}});
    tx.commit();
    return json::object{
        {"id", id}, {"revision", nullptr}, {"issuedAt", nullptr}, {"author", who.user_name}};
}

// Returns the stored bytes of a draft or an issued revision without rendering again. The report is
// looked up together with its ticket and company, so an id belonging to another ticket gives "not
// found".
std::string uk_pdf(db::Connection& c, const Caller& who, const std::string& ticket_id,
                   const std::string& revision_id) {
    if (!visible_row(c, who, ticket_id))
        throw http::not_found("ticket_not_found", "Заявка не найдена.");
    auto r = c.query_one(
        "SELECT pdf FROM ticket_uk_reports WHERE id = ? AND company_id = ? AND ticket_id = ?",
        {revision_id, who.company_id, ticket_id});
    if (!r) throw http::not_found("report_not_found", "Отчет не найден.");
    return blob_of(*r, "pdf");
}

// Turns a draft into the next numbered revision. The number is read and written in one
// transaction, which is committed only after the PDF has been rendered and stored, so a failure on
// the way does not use up a number.
json::object uk_issue(Context& ctx, const Caller& who, const std::string& ticket_id,
                      const std::string& revision_id) {
    auto& c = ctx.conn();
    db::Transaction tx(c);
    auto ticket = visible_row(c, who, ticket_id);
    if (!ticket) throw http::not_found("ticket_not_found", "Заявка не найдена.");
    require_drafting(*ticket);
    auto draft = c.query_one(
        "SELECT * FROM ticket_uk_reports WHERE id = ? AND company_id = ? AND ticket_id = ?",
        {revision_id, who.company_id, ticket_id});
    if (!draft) throw http::not_found("report_not_found", "Отчет не найден.");
    // This return must stay ahead of the version check: a report already issued is answered even
    // if the ticket has changed since.
    if (!draft->is_null("revision"))
        return revision_json(*draft);  // issuing twice gives the same revision
    if (draft->integer("ticket_updated_at") != ticket->integer("updated_at"))
        throw http::conflict("ticket_changed", "Заявка изменена. Загрузите изменения заявки.");
    auto last = c.query_one(
        "SELECT MAX(revision) AS n FROM ticket_uk_reports WHERE company_id = ? AND ticket_id = ?",
        {who.company_id, ticket_id});
    // MAX ignores the null revisions of drafts, so numbering counts issued reports only: after
    // revisions 1 and 2 the next one is 3.
    std::int64_t revision = (last ? last->integer("n") : 0) + 1;
    auto now = ctx.clock.now_ms();
    boost::system::error_code ec;
    auto photos = json::parse(draft->text("photos"), ec);
    // An unreadable photo list gives a report without photos instead of an error.
    const json::array chosen = !ec && photos.is_array() ? photos.as_array() : json::array{};
    auto company = c.query_one("SELECT name FROM companies WHERE id = ?", {who.company_id});
    // The PDF is made again because the stored one is headed as a draft; the new one carries the
    // revision number and the issue time. The texts come from the draft, so what was previewed is
    // what gets issued.
    auto bytes =
        uk_report_pdf(*ticket, company ? company->text("name") : "", draft->text("description"),
                      draft->text("work"), photo_bytes(ctx, who.company_id, chosen), revision, now);
    c.execute("UPDATE ticket_uk_reports SET revision = ?, issued_at = ?, pdf = ? WHERE id = ?",
              {revision, now, db::Blob{bytes}, revision_id});
    // Read back before the commit, so the answer shows the values just written.
    auto out =
        revision_json(*c.query_one("SELECT * FROM ticket_uk_reports WHERE id = ?", {revision_id}));
    tx.commit();
    return out;
}

}  // namespace orvex::tickets::lifecycle
