/*
 * Brings billing data from JSON to the views callers hold. The decodeRecord overloads map JSON
 * keys to record fields, with decodeValue and parseRFC3339 handling times and the priceInfo
 * overload handling money. The functions at the end build a URL, have the transport fill a record
 * and move it into its view. Only restBillingGroup keeps the transport, since it alone makes a
 * further request.
 */
#include "tarnvale/billing.h"

#include "tarnvale/urls.h"

namespace zv::tarnvale {

namespace {

// Reads exactly count decimal digits starting at position at: "2024" builds up as 2, 20, 202,
// 2024. It checks its own bounds, so it may be called near the end of the text. On failure out may
// already hold a partial value, so use it only after true.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

// Works from left to right over fixed positions up to the seconds, then moves i over the optional
// fraction and the required zone. out is written only at the end, so a refused text leaves it as
// it was.
bool parseRFC3339(std::string_view text, TimePoint& out) {
  int year, month, day, hour, minute, second;
  // The length test has to come before the first direct index, text[4]; the year's digits call
  // ahead of it guards itself.
  if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
      !digits(text, 17, 2, second)) {
    return false;
  }
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // date.ok() knows month lengths and leap years, so 2023-02-29 is refused. A leap second, written
  // as 60, is refused too.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return false;
  std::size_t i = 19;
  std::chrono::nanoseconds fraction{0};
  if (i < text.size() && text[i] == '.') {
    ++i;
    std::int64_t nanos = 0;
    std::size_t count = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++count) {
      // Digits past the ninth are skipped but still counted, so finer fractions are cut off, not
      // rounded.
      if (count < 9) nanos = nanos * 10 + (text[i] - '0');
    }
    if (count == 0) return false;
    // Scales short fractions up to nanoseconds: ".5" gives nanos 5 and count 1, and eight
    // multiplications make it 500000000. With nine or more digits the loop does nothing.
    for (std::size_t k = count; k < 9; ++k) nanos *= 10;
    fraction = std::chrono::nanoseconds(nanos);
  }
  std::chrono::minutes offset{0};
  if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) {
    ++i;
  } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    int oh, om;
    // digits only proves that the text reaches i + 3, which may be its very end, so the colon
    // needs a bounds test of its own.
    if (!digits(text, i + 1, 2, oh) || i + 3 >= text.size() || text[i + 3] != ':' || !digits(text, i + 4, 2, om) ||
        oh > 23 || om > 59) {
      return false;
    }
    offset = std::chrono::minutes((text[i] == '-' ? -1 : 1) * (oh * 60 + om));
    i += 6;
  } else {
    return false;
  }
  // Anything left after the zone makes the whole text invalid.
  if (i != text.size()) return false;
  // The offset is subtracted because local time is UTC plus offset: 12:00:00.5+02:00 has an offset
  // of 120 minutes and becomes 10:00:00.5 UTC.
  out = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
        std::chrono::seconds(second) + fraction - offset;
  return true;
}

// Null returns before the kind test, so it is no mismatch. A wrong kind or an unreadable time is
// reported to the decoder and leaves out unchanged.
void decodeValue(const JSONValue& value, TimePoint& out, Decoder& d, std::string_view where) {
  if (value.isNull()) return;
  TimePoint parsed;
  if (value.kind() != JSONValue::Kind::String || !parseRFC3339(value.text(), parsed)) {
    d.typeMismatch(where, value, "time.Time");
    return;
  }
  out = parsed;
}

// An absent or null amount leaves Amount as it was, which is empty in a new record. The text is
// never turned into a floating-point value, so 10.50 keeps its last zero.
void decodeRecord(CaseBlindObjectReader& in, priceInfo& r) {
  in.read("currency", r.Currency);
  auto amount = in.find("amount");
  if (!amount || amount->isNull()) return;
  // A number, or a text that holds one, kept as written.
  const bool number = amount->kind() == JSONValue::Kind::Number;
  if (!number && !(amount->kind() == JSONValue::Kind::String && isJSONNumber(amount->text()))) {
    in.decoder().typeMismatch("amount", *amount, "decimal number");
    return;
  }
  r.Amount = std::string(amount->text());
}

void decodeRecord(CaseBlindObjectReader& in, billingGroupInfo& r) {
  in.read("href", r.Href);
  in.read("id", r.ID);
  in.read("name", r.Name);
  in.read("owner", r.Owner);
  in.read("type", r.Type);
  in.read("pending", r.Pending);
  in.read("disabled", r.Disabled);
  in.read("balance", r.Balance);
}

void decodeRecord(CaseBlindObjectReader& in, taskBreakdownInfo& r) {
  in.read("href", r.Href);
  in.read("runner_username", r.RunnerUsername);
  in.read("time_started", r.TimeStarted);
  in.read("time_finished", r.TimeFinished);
  in.read("task_cost", r.TaskCost);
}

void decodeRecord(CaseBlindObjectReader& in, projectBreakdownInfo& r) {
  in.read("href", r.Href);
  in.read("analysis_spending", r.AnalysisSpending);
  in.read("task_breakdown", r.TaskBreakdown);
}

void decodeRecord(CaseBlindObjectReader& in, breakdownInfo& r) {
  in.read("href", r.Href);
  in.read("project_breakdown", r.ProjectBreakdown);
  in.read("total_spending", r.TotalSpending);
}

void decodeRecord(CaseBlindObjectReader& in, invoicePeriod& r) {
  in.read("from", r.From);
  in.read("to", r.To);
}

void decodeRecord(CaseBlindObjectReader& in, invoiceInfo& r) {
  in.read("href", r.Href);
  in.read("invoice_id", r.InvoiceID);
  in.read("pending", r.Pending);
  in.read("invoice_period", r.InvoicePeriod);
  in.read("approval_date", r.ApprovalDate);
  in.read("analysis_costs", r.AnalysisCosts);
  in.read("storage_costs", r.StorageCosts);
  in.read("total", r.Total);
}

// An empty Amount would leave nothing to write as a JSON number, hence the "0". GetAmount still
// returns the empty text, so only there can a missing amount be told from a zero.
RawJSON Price::JSON() const {
  json::ObjectWriter w;
  w.text("currency", info_.Currency);
  w.number("amount", info_.Amount.empty() ? "0" : info_.Amount);
  return w.finishRaw();
}

// Uses the vector's range constructor, which may call the explicit TaskBreakdown constructor for
// each record. Every call copies the records, so the result stays valid after this object is gone.
std::vector<TaskBreakdown> ProjectBreakdown::GetTaskBreakdown() const {
  return {info_.TaskBreakdown.begin(), info_.TaskBreakdown.end()};
}

std::vector<ProjectBreakdown> Breakdown::GetProjectBreakdown() const {
  return {info_.ProjectBreakdown.begin(), info_.ProjectBreakdown.end()};
}

errors::Result<Breakdown> restBillingGroup::GetBreakdown() {
  auto id = pathSegment(info_.ID);
  if (!id) return id.error();
  breakdownInfo info;
  auto got = transport_->get(transport_->buildRelativeURL({"billing", "groups", *id, "breakdown"}), emptyPayload(), info);
  if (!got) return got.error();
  return Breakdown(std::move(info));
}

errors::Error eachBillingGroup(const std::shared_ptr<apiServerEndpoint>& transport, const Listed<BillingGroup>& each) {
  // The lambda holds references to this function's parameters, so it must not be kept beyond the
  // call. Each group is a temporary that ends when its callback returns, but it has its own share
  // of the transport.
  return forEachListed<billingGroupInfo>(
      *transport, transport->buildRelativeURL({"billing", "groups"}),
      [&transport, &each](billingGroupInfo&& info) { each(restBillingGroup(std::move(info), transport)); });
}

errors::Result<std::shared_ptr<BillingGroup>> getBillingGroupByID(const std::shared_ptr<apiServerEndpoint>& transport,
                                                                  const std::string& id) {
  // An id that pathSegment refuses ends the call here, before any request is made.
  auto segment = pathSegment(id);
  if (!segment) return segment.error();
  billingGroupInfo info;
  auto got = transport->get(transport->buildRelativeURL({"billing", "groups", *segment}), emptyPayload(), info);
  if (!got) return got.error();
  return std::shared_ptr<BillingGroup>(std::make_shared<restBillingGroup>(std::move(info), transport));
}

// A plain reference is enough for the transport, because an Invoice keeps only its record.
errors::Result<std::vector<Invoice>> getInvoices(apiServerEndpoint& transport) {
  return listAll<invoiceInfo>(transport, transport.buildRelativeURL({"billing", "invoices"}),
                              [](invoiceInfo&& info) { return Invoice(std::move(info)); });
}

}  // namespace zv::tarnvale
