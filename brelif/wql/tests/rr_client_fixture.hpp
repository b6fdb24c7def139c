#pragma once
// Command clients of interface A created through their entry points, found by
// name as the middleware finds them, against a scripted server; what their
// futures settle with, and what they log.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Brelif.pb.h"
#include "brelif/PsCmds.hpp"
#include "brelif/SaCmds.hpp"
#include "brelif/MoxTypeTraits.hpp"
#include "kivif/wql/KivExceptionImpl.hpp"
#include "mox/MoxException.hpp"
#include "mox/testing/Log4cplusCapture.hpp"
#include "rr_scripted_server.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/WqlRrFactory.hpp"
#include "tarn/mox/rr/qos/ReplyTime.hpp"

namespace rrtest {

using tarn::mox::Uri;
using tarn::mox::WqlMox;
using tarn::mox::rr::qos::QoSList;
using tarn::mox::rr::qos::ReplyTime;
using Properties = tarn::mox::Mox::Properties;
namespace pb = generated::wql::brelif;
using Clock = std::chrono::steady_clock;

template <typename C>
std::unique_ptr<C> makeClient(const std::shared_ptr<WqlMox>& mox, const Uri& uri, const QoSList& qos = {},
                              const Properties& properties = {})
{
    return tarn::mox::WqlRrFactory<C>::createClient(mox, uri, qos, properties);
}

inline QoSList replyTime(std::chrono::milliseconds time)
{
    return {std::make_shared<ReplyTime>(time)};
}

template <typename T>
bool settles(tarn::mox::future<T>& f, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    return f.wait_for(boost::chrono::milliseconds(timeout.count())) == boost::future_status::ready;
}

template <typename T>
bool settles(tarn::mox::future<T>&& f, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    return settles(f, timeout);
}

// How a call ended: its result, or the kind and text of its failure.
struct Outcome {
    std::string kind;  // "value" or the exception kind
    std::string text;  // the result, what(), or for a command failure its description

    bool operator==(const Outcome& other) const { return kind == other.kind && text == other.text; }
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << o.kind << " \"" << o.text << "\"";
}

template <typename Call>
Outcome outcomeOf(Call call)
{
    try {
        return {"value", call()};
    } catch (const kivif::wql::KivExceptionImpl& e) {
        return {"KivExceptionImpl", e.getDesc()};
    } catch (const tarn::mox::TimeoutException& e) {
        return {"TimeoutException", e.what()};
    } catch (const tarn::mox::UnhandledRemoteException& e) {
        return {"UnhandledRemoteException", e.what()};
    } catch (const tarn::mox::DataEntityNullException& e) {
        return {"DataEntityNullException", e.what()};
    } catch (const tarn::mox::HashMismatchException& e) {
        return {"HashMismatchException", e.what()};
    } catch (const tarn::mox::IllegalStateException& e) {
        return {"IllegalStateException", e.what()};
    } catch (const tarn::mox::MoxException& e) {
        return {"MoxException", e.what()};
    } catch (const std::exception& e) {
        return {"std::exception", e.what()};
    }
}

// The outcome of a future, which must settle within `timeout`.
inline Outcome settled(tarn::mox::future<std::string>& f,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    if (!settles(f, timeout)) return {"unsettled", ""};
    return outcomeOf([&] { return f.get(); });
}

inline Outcome value(const std::string& text)
{
    return {"value", text};
}

// What the clients log, TRACE left out.
class ClientLog : public pstest::Log4cplusCapture {
public:
    ClientLog() : pstest::Log4cplusCapture("qar.mox.wql.client", log4cplus::DEBUG_LOG_LEVEL) {}
};

// A PsCmds reply with the completion code, and with a result of PowerOn.
inline pb::PsCmds_Reply psReply(int code, const std::string& retval = "")
{
    pb::PsCmds_Reply reply;
    reply.mutable_header()->set_code(static_cast<tarn::mox::wql::rr::CompletionCode>(code));
    if (code == 0) reply.mutable_data()->mutable_poweron()->set_retval(retval);
    return reply;
}

// A reply with code 0 and `retval` as the result of the command that `call`
// (a PsCmds_Call or SaCmds_Call) holds, under the same case.
template <typename Reply>
Reply completedReply(const google::protobuf::Message& call, const std::string& retval)
{
    Reply reply;
    reply.mutable_header()->set_code(tarn::mox::wql::rr::COMPLETED);
    const auto* chosen = call.GetReflection()->GetOneofFieldDescriptor(call, call.GetDescriptor()->oneof_decl(0));
    if (chosen == nullptr) return reply;
    auto* data = reply.mutable_data();
    auto* out = data->GetReflection()->MutableMessage(data, data->GetDescriptor()->FindFieldByNumber(chosen->number()));
    out->GetReflection()->SetString(out, out->GetDescriptor()->FindFieldByName("retval"), retval);
    return reply;
}

}  // namespace rrtest
