// Billing groups, the funding sources that analyses and storage are charged
// to, with a group's spending breakdown and the user's invoices. Amounts of
// money keep the exact decimal text they arrived with.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/rawjson.h"

namespace zv::tarnvale {

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

struct priceInfo {
  std::string Currency;
  // The decimal text of a JSON number, or of a JSON text holding one.
  std::string Amount;
};

struct billingGroupInfo {
  std::string Href;
  std::string ID;
  std::string Name;
  std::string Owner;
  std::string Type;
  bool Pending = false;
  bool Disabled = false;
  priceInfo Balance;
};

struct taskBreakdownInfo {
  std::string Href;
  std::string RunnerUsername;
  TimePoint TimeStarted{};
  TimePoint TimeFinished{};
  priceInfo TaskCost;
};

struct projectBreakdownInfo {
  std::string Href;
  priceInfo AnalysisSpending;
  std::vector<taskBreakdownInfo> TaskBreakdown;
};

struct breakdownInfo {
  std::string Href;
  std::vector<projectBreakdownInfo> ProjectBreakdown;
  priceInfo TotalSpending;
};

struct invoicePeriod {
  TimePoint From{};
  TimePoint To{};
};

struct invoiceInfo {
  std::string Href;
  std::string InvoiceID;
  bool Pending = false;
  invoicePeriod InvoicePeriod;
  TimePoint ApprovalDate{};
  priceInfo AnalysisCosts;
  priceInfo StorageCosts;
  priceInfo Total;
};

void decodeRecord(CaseBlindObjectReader& in, priceInfo& r);
void decodeRecord(CaseBlindObjectReader& in, billingGroupInfo& r);
void decodeRecord(CaseBlindObjectReader& in, taskBreakdownInfo& r);
void decodeRecord(CaseBlindObjectReader& in, projectBreakdownInfo& r);
void decodeRecord(CaseBlindObjectReader& in, breakdownInfo& r);
void decodeRecord(CaseBlindObjectReader& in, invoicePeriod& r);
void decodeRecord(CaseBlindObjectReader& in, invoiceInfo& r);
// An RFC 3339 point in time; the zero time stays for null.
void decodeValue(const JSONValue& value, TimePoint& out, Decoder& d, std::string_view where);
// "2024-03-01T10:00:00Z" and "2024-03-01T12:00:00.5+02:00"; false for anything else.
bool parseRFC3339(std::string_view text, TimePoint& out);

// The views below hold a copy of their record and make no requests.

class Price {
 public:
  explicit Price(priceInfo info) : info_(std::move(info)) {}
  // Empty when there is none.
  const std::string& GetAmount() const { return info_.Amount; }
  const std::string& GetCurrency() const { return info_.Currency; }
  // {"currency": text, "amount": number}: the amount as kept, 0 when empty.
  RawJSON JSON() const;

 private:
  priceInfo info_;
};

class TaskBreakdown {
 public:
  explicit TaskBreakdown(taskBreakdownInfo info) : info_(std::move(info)) {}
  const std::string& GetRunnerUsername() const { return info_.RunnerUsername; }
  Price GetTaskCost() const { return Price(info_.TaskCost); }
  TimePoint GetTimeFinished() const { return info_.TimeFinished; }
  TimePoint GetTimeStarted() const { return info_.TimeStarted; }

 private:
  taskBreakdownInfo info_;
};

class ProjectBreakdown {
 public:
  explicit ProjectBreakdown(projectBreakdownInfo info) : info_(std::move(info)) {}
  Price GetAnalysisSpending() const { return Price(info_.AnalysisSpending); }
  std::vector<TaskBreakdown> GetTaskBreakdown() const;

 private:
  projectBreakdownInfo info_;
};

class Breakdown {
 public:
  explicit Breakdown(breakdownInfo info) : info_(std::move(info)) {}
  std::vector<ProjectBreakdown> GetProjectBreakdown() const;
  Price GetTotalSpending() const { return Price(info_.TotalSpending); }

 private:
  breakdownInfo info_;
};

class Invoice {
 public:
  explicit Invoice(invoiceInfo info) : info_(std::move(info)) {}
  Price GetAnalysisCosts() const { return Price(info_.AnalysisCosts); }
  TimePoint GetApprovalDate() const { return info_.ApprovalDate; }
  TimePoint GetFrom() const { return info_.InvoicePeriod.From; }
  const std::string& GetID() const { return info_.InvoiceID; }
  Price GetStorageCosts() const { return Price(info_.StorageCosts); }
  TimePoint GetTo() const { return info_.InvoicePeriod.To; }
  Price GetTotalCosts() const { return Price(info_.Total); }
  bool IsPending() const { return info_.Pending; }

 private:
  invoiceInfo info_;
};

class BillingGroup {
 public:
  virtual ~BillingGroup() = default;

  virtual Price GetBalance() const = 0;
  // GET billing/groups/{id}/breakdown.
  virtual errors::Result<Breakdown> GetBreakdown() = 0;
  virtual const std::string& GetID() const = 0;
  virtual const std::string& GetName() const = 0;
  virtual const std::string& GetOwner() const = 0;
  virtual const std::string& GetType() const = 0;
  virtual bool IsDisabled() const = 0;
  virtual bool IsPending() const = 0;
  // This object only; nothing is sent.
  virtual BillingGroup& SetDisabled(bool disabled) = 0;
};

class restBillingGroup final : public BillingGroup {
 public:
  restBillingGroup(billingGroupInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : info_(std::move(info)), transport_(std::move(transport)) {}

  Price GetBalance() const override { return Price(info_.Balance); }
  errors::Result<Breakdown> GetBreakdown() override;
  const std::string& GetID() const override { return info_.ID; }
  const std::string& GetName() const override { return info_.Name; }
  const std::string& GetOwner() const override { return info_.Owner; }
  const std::string& GetType() const override { return info_.Type; }
  bool IsDisabled() const override { return info_.Disabled; }
  bool IsPending() const override { return info_.Pending; }
  BillingGroup& SetDisabled(bool disabled) override {
    info_.Disabled = disabled;
    return *this;
  }

 private:
  billingGroupInfo info_;
  std::shared_ptr<apiServerEndpoint> transport_;
};

// GET billing/groups and every next page.
errors::Error eachBillingGroup(const std::shared_ptr<apiServerEndpoint>& transport, const Listed<BillingGroup>& each);
// GET billing/groups/{id}.
errors::Result<std::shared_ptr<BillingGroup>> getBillingGroupByID(const std::shared_ptr<apiServerEndpoint>& transport,
                                                                  const std::string& id);
// GET billing/invoices and every next page.
errors::Result<std::vector<Invoice>> getInvoices(apiServerEndpoint& transport);

}  // namespace zv::tarnvale
