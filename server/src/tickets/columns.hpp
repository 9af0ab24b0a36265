#pragma once
// The columns of a stored ticket and the JSON field each one is on the wire; the ticket
// functions and the row writer read them from here.
#include <array>

namespace orvex::tickets {

enum class Kind { text, opt_text, time, opt_time, array };

struct Field {
    const char* wire;
    const char* column;
    Kind kind;
    bool editable;  // may be changed by PATCH
};

// Wire name ↔ column. The order is the order of the JSON answer.
inline constexpr std::array kFields{
    Field{"objectId", "object_id", Kind::text, true},
    Field{"objectName", "object_name", Kind::text, true},
    Field{"liftId", "lift_id", Kind::opt_text, true},
    Field{"liftName", "lift_name", Kind::opt_text, true},
    Field{"liftNumber", "lift_number", Kind::opt_text, true},
    Field{"entrance", "entrance", Kind::opt_text, true},
    Field{"description", "description", Kind::text, true},
    Field{"ticketType", "ticket_type", Kind::text, true},
    Field{"status", "status", Kind::text, true},
    Field{"fieldStage", "field_stage", Kind::opt_text, true},
    Field{"eventTime", "event_time", Kind::opt_time, true},
    Field{"resolutionTime", "resolution_time", Kind::opt_time, true},
    Field{"createdAt", "created_at", Kind::time, false},
    Field{"updatedAt", "updated_at", Kind::time, false},
    Field{"acceptedAt", "accepted_at", Kind::opt_time, true},
    Field{"enRouteAt", "en_route_at", Kind::opt_time, true},
    Field{"arrivedAt", "arrived_at", Kind::opt_time, true},
    Field{"enRouteEtaAt", "en_route_eta_at", Kind::opt_time, true},
    Field{"evacuatedAt", "evacuated_at", Kind::opt_time, true},
    Field{"creatorId", "creator_id", Kind::opt_text, false},
    Field{"creatorName", "creator_name", Kind::opt_text, false},
    Field{"assignedMechanicId", "assigned_mechanic_id", Kind::opt_text, true},
    Field{"assignedMechanicName", "assigned_mechanic_name", Kind::opt_text, true},
    Field{"photos", "photos", Kind::array, true},
    Field{"timeline", "timeline", Kind::array, false},
    Field{"completionReport", "completion_report", Kind::opt_text, true},
    Field{"completionReportMediaUrls", "completion_report_media_urls", Kind::array, true},
    Field{"source", "source", Kind::text, false},
    Field{"sourceRecordingId", "source_recording_id", Kind::opt_text, false},
    Field{"chatId", "chat_id", Kind::opt_text, true},
};

}  // namespace orvex::tickets
