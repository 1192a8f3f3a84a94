/*
 * Calls the control plane's respond and reply directly and compares status and JSON body as one
 * text. In the fixture a fake host sits behind the plane. Requests run on a second thread while
 * the test thread pumps a manual queue as the main thread, because the plane calls its host there.
 * The host returns a preset outcome and notes each call and its thread, which separates answers
 * the plane makes alone from those that came from the host. Leaving out the pump or the host leads
 * to the 503 answer.
 */
#include "tebrin/Dictation/Service/DictationControlPlane.h"

#include "Platform/PreferencesStore.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/AppVersion.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;
using Kind = ControlOutcome::Kind;
using Reply = DictationControlPlane::Reply;

// Both calls add to threads but only controlPerform adds to performed, so an empty threads list
// proves that the host was neither asked for its state nor told to act. The lists need no lock:
// the queue's work runs on the test thread, which also reads them.
struct FakeHost : ControlServerHost {
    ControlState state;
    ControlOutcome next = ControlOutcome::of(Kind::notRecording);
    std::vector<ControlAction> performed;
    std::vector<std::thread::id> threads;
    std::chrono::milliseconds takes{0};  // how long each call keeps the main thread

    ControlState controlState() override {
        threads.push_back(std::this_thread::get_id());
        return state;
    }
    ControlOutcome controlPerform(const ControlAction& action) override {
        threads.push_back(std::this_thread::get_id());
        // The wait comes before the action is noted, so an action found in performed belongs to a
        // call that ran to its end.
        std::this_thread::sleep_for(takes);
        performed.push_back(action);
        return next;
    }
};

// Status and body become one string, such as 409, a space and the JSON text, so a single
// comparison checks both and a failure prints both.
std::string answer(const Reply& reply) { return std::to_string(reply.status) + " " + reply.bodyText(); }

class ControlPlane : public testing::Test {
protected:
    void SetUp() override {
        plane.attach(host);
        // setEnabled reports whether the switch moved, so true here also shows that a new plane
        // starts switched off.
        ASSERT_TRUE(plane.setEnabled(true));
    }
    // One request on a connection thread while this thread serves as the main thread.
    std::string ask(const std::string& method, const std::string& path, const std::string& body = "") {
        // The async policy forces a real second thread. A deferred call would never become ready
        // and would then run respond on this thread inside get. The captures by reference hold
        // because get returns before ask does.
        auto reply = std::async(std::launch::async, [&] { return plane.respond(method, path, body); });
        // Polls with a zero wait so that the queue keeps being pumped between looks. The 10
        // seconds are only an upper bound, well above the plane's own time-out of one second.
        queue.runUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }, 10s);
        return answer(reply.get());
    }

    // Declared before the plane, which keeps a pointer to it, so the queue is destroyed after the
    // plane.
    ManualMainQueue queue;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    // The one second shows up in the text of the busy answer, and the slow-call test picks its
    // 1500 ms against it.
    DictationControlPlane plane{&queue, 1s};
};

// An unknown path, a valid record request and a method no route takes all get the same 403. With
// the switch on they would differ, so the switch must be tested before path, method and body.
TEST_F(ControlPlane, SwitchedOffRefusesEveryRequestOfTheFamilyBeforeLookingAtIt) {
    EXPECT_FALSE(plane.setEnabled(true));  // unchanged
    EXPECT_TRUE(plane.setEnabled(false));
    // The message names the settings file, where the switch is.
    const std::string refused = R"j(403 {"error":{"code":"control_disabled","message":"the dictation control routes )j"
                                R"j(are switched off (control_server in )j" +
                                preferencesFile(applicationPreferencesDomain).string() + R"j()"}})j";
    EXPECT_EQ(ask("GET", "/v1/dictation/nonsense"), refused);
    EXPECT_EQ(ask("POST", "/v1/dictation/record", R"({"mode":"fast"})"), refused);
    EXPECT_EQ(ask("DELETE", "/v1/dictation"), refused);
    EXPECT_TRUE(host->performed.empty());
    EXPECT_TRUE(host->threads.empty());
}

// The rows go by the order of the checks. An unknown path is 404 for whatever method, a known path
// with the wrong method is 405, and only then is the body read: PUT on record with a valid body is
// still 405. Paths match exactly, so a trailing slash, a further segment or a capital S in Stop
// makes them unknown.
TEST_F(ControlPlane, PathsMethodsAndBodiesOutsideTheRoutesAreRefusedWithoutReachingTheHost) {
    // These two texts are already escaped for JSON and carry their outer quotes, so a row only has
    // to close the two objects after them.
    const std::string modeMessage = R"("\"mode\" must be \"fast\", \"format\" or \"translate\"")";
    const std::string objectMessage = R"("request body is not a JSON object; send {\"mode\":\"fast\"}")";
    struct Case {
        std::string method, path, body, expected;
    };
    // The body of 200 nested brackets is well-formed JSON but an array, so it is refused like the
    // plain empty array. The mode must match in type and in case: Fast, a list holding fast and
    // null all get the mode message.
    for (const Case& c : std::vector<Case>{
             {"GET", "/v1/dictation", "", R"(404 {"error":{"code":"not_found","message":"no such endpoint: /v1/dictation"}})"},
             {"GET", "/v1/dictation/", "", R"(404 {"error":{"code":"not_found","message":"no such endpoint: /v1/dictation/"}})"},
             {"GET", "/v1/dictation/state/more", "",
              R"(404 {"error":{"code":"not_found","message":"no such endpoint: /v1/dictation/state/more"}})"},
             {"POST", "/v1/dictation/Stop", "", R"(404 {"error":{"code":"not_found","message":"no such endpoint: /v1/dictation/Stop"}})"},
             {"GET", "/v1/dictation/stop", "",
              R"(405 {"error":{"code":"method_not_allowed","message":"GET is not allowed on /v1/dictation/stop"}})"},
             {"POST", "/v1/dictation/state", "",
              R"(405 {"error":{"code":"method_not_allowed","message":"POST is not allowed on /v1/dictation/state"}})"},
             {"PUT", "/v1/dictation/record", R"({"mode":"fast"})",
              R"(405 {"error":{"code":"method_not_allowed","message":"PUT is not allowed on /v1/dictation/record"}})"},
             {"GET", "/v1/dictation/cancel", "",
              R"(405 {"error":{"code":"method_not_allowed","message":"GET is not allowed on /v1/dictation/cancel"}})"},
             // Methods are told apart as HTTP spells them: "get" is not GET.
             {"get", "/v1/dictation/state", "",
              R"(405 {"error":{"code":"method_not_allowed","message":"get is not allowed on /v1/dictation/state"}})"},
             {"post", "/v1/dictation/stop", "",
              R"(405 {"error":{"code":"method_not_allowed","message":"post is not allowed on /v1/dictation/stop"}})"},
             {"POST", "/v1/dictation/record", "", R"(400 {"error":{"code":"bad_request","message":)" + objectMessage + "}}"},
             {"POST", "/v1/dictation/record", "[]", R"(400 {"error":{"code":"bad_request","message":)" + objectMessage + "}}"},
             {"POST", "/v1/dictation/record", "mode=fast", R"(400 {"error":{"code":"bad_request","message":)" + objectMessage + "}}"},
             {"POST", "/v1/dictation/record", std::string(200, '[') + std::string(200, ']'),
              R"(400 {"error":{"code":"bad_request","message":)" + objectMessage + "}}"},
             {"POST", "/v1/dictation/record", "{}", R"(400 {"error":{"code":"bad_request","message":)" + modeMessage + "}}"},
             {"POST", "/v1/dictation/record", R"({"mode":"Fast"})", R"(400 {"error":{"code":"bad_request","message":)" + modeMessage + "}}"},
             {"POST", "/v1/dictation/record", R"({"mode":["fast"]})", R"(400 {"error":{"code":"bad_request","message":)" + modeMessage + "}}"},
             {"POST", "/v1/dictation/record", R"({"mode":null})", R"(400 {"error":{"code":"bad_request","message":)" + modeMessage + "}}"},
         })
        EXPECT_EQ(ask(c.method, c.path, c.body), c.expected) << c.method << " " << c.path << " " << c.body;
    EXPECT_TRUE(host->threads.empty());
}

// Each request is answered from host->next, so it has to be set before asking. The extra language
// key in the first body is ignored and does not make the request bad.
TEST_F(ControlPlane, ActionsReachTheHostOnTheMainThreadAndItsOutcomeIsTheAnswer) {
    host->next = ControlOutcome::with(Kind::started, DictationMode::translate);
    EXPECT_EQ(ask("POST", "/v1/dictation/record", R"({"mode":"translate","language":"de"})"),
              R"(200 {"mode":"translate","ok":true,"state":"recording"})");
    // The request says fast while the host reports a running translate recording. The message must
    // name the running mode, so it comes from the outcome and not from the request.
    host->next = ControlOutcome::with(Kind::alreadyRecording, DictationMode::translate);
    EXPECT_EQ(ask("POST", "/v1/dictation/record", R"({"mode":"fast"})"),
              R"(409 {"error":{"code":"already_recording","message":"a translate recording is already running; )"
              R"(POST /v1/dictation/stop or /v1/dictation/cancel first"}})");
    host->next = ControlOutcome::with(Kind::stopped, DictationMode::translate);
    EXPECT_EQ(ask("POST", "/v1/dictation/stop"), R"(200 {"mode":"translate","ok":true,"state":"processing"})");
    // Cancel takes no body: text that is not JSON does not lead to the 400 that record would give.
    host->next = ControlOutcome::of(Kind::cancelledProcessing);
    EXPECT_EQ(ask("POST", "/v1/dictation/cancel", "ignored"), R"(200 {"cancelled":"processing","ok":true,"state":"idle"})");
    // The actions carry the requested modes in order of asking. The second is fast although its
    // answer named translate.
    EXPECT_EQ(host->performed, (std::vector<ControlAction>{ControlAction::record(DictationMode::translate),
                                                           ControlAction::record(DictationMode::fast),
                                                           ControlAction::stop(), ControlAction::cancel()}));
    // Four requests leave four entries, each with this thread's id: one host call per action, and
    // none on the connection thread.
    EXPECT_EQ(host->threads, std::vector<std::thread::id>(4, std::this_thread::get_id()));
}

// reply is called without a plane, host or queue, so the mapping from outcome to answer is checked
// alone. Outcomes whose answer names a mode are built with one, the others without.
TEST(DictationControlPlaneReply, EveryOutcomeHasItsStatusAndBody) {
    // The recorder_failed message points to the log file, whose path depends on the machine, so it
    // is read from the logger.
    const std::string logFile = appLog().fileURL().string();
    struct Row {
        ControlOutcome outcome;
        std::string expected;
    };
    // Done actions are 200 and conflicts with the present state are 409. A pending microphone
    // question is also 409, since a retry may succeed, while a refused one is 403 and a recorder
    // that fails to start is 500.
    for (const Row& row : std::vector<Row>{
             {ControlOutcome::with(Kind::started, DictationMode::format), R"(200 {"mode":"format","ok":true,"state":"recording"})"},
             {ControlOutcome::with(Kind::stopped, DictationMode::fast), R"(200 {"mode":"fast","ok":true,"state":"processing"})"},
             {ControlOutcome::of(Kind::cancelledRecording), R"(200 {"cancelled":"recording","ok":true,"state":"idle"})"},
             {ControlOutcome::of(Kind::cancelledProcessing), R"(200 {"cancelled":"processing","ok":true,"state":"idle"})"},
             {ControlOutcome::with(Kind::alreadyRecording, DictationMode::format),
              R"(409 {"error":{"code":"already_recording","message":"a format recording is already running; )"
              R"(POST /v1/dictation/stop or /v1/dictation/cancel first"}})"},
             {ControlOutcome::with(Kind::busyProcessing, DictationMode::translate),
              R"(409 {"error":{"code":"busy_processing","message":"still processing the previous translate recording; )"
              R"(POST /v1/dictation/cancel stops it"}})"},
             {ControlOutcome::of(Kind::ownWindowFocused),
              R"(409 {"error":{"code":"own_window_focused","message":"one of the app's own windows has focus, so there )"
              R"(would be no app to type the transcript into; focus the target app first"}})"},
             {ControlOutcome::of(Kind::notRecording), R"(409 {"error":{"code":"not_recording","message":"nothing is being recorded"}})"},
             {ControlOutcome::of(Kind::nothingToCancel),
              R"(409 {"error":{"code":"nothing_to_cancel","message":"nothing is being recorded or processed"}})"},
             {ControlOutcome::of(Kind::noAudio),
              R"(409 {"error":{"code":"no_audio","message":"the recording stopped but no audio was captured; nothing is )"
              R"(being processed"}})"},
             {ControlOutcome::of(Kind::recorderFailed),
              R"(500 {"error":{"code":"recorder_failed","message":"the recorder could not start — see )" + logFile + R"("}})"},
             {ControlOutcome::of(Kind::microphonePending),
              R"(409 {"error":{"code":"microphone_pending","message":"microphone access has not been granted yet and is )"
              R"(being asked for now; nothing was started — retry once it is granted"}})"},
             // Its own answer: a retry cannot help until the access is granted.
             {ControlOutcome::of(Kind::microphoneDenied),
              R"(403 {"error":{"code":"microphone_denied","message":"microphone access was refused, so nothing was )"
              R"(started; allow the app to use the microphone, then try again"}})"},
         })
        EXPECT_EQ(answer(DictationControlPlane::reply(row.outcome)), row.expected) << row.outcome.label();
}

// The body's keys come in alphabetical order, so mode falls between microphone_granted and state.
// The expected text is therefore split there: common goes before the gap and rest after state.
TEST_F(ControlPlane, TheStateNamesTheModeOnlyWhileADictationRuns) {
    host->state.dictationFinish = "plain";
    host->state.microphoneGranted = true;
    // Each triple gives the trigger, its press and the active trigger: voiceHold becomes
    // trigger_voice_hold fn and active_trigger_voice_hold fn:hold. The press is reported for
    // translate, format and plain but not for hold and handsfree. The empty active trigger of
    // translate stays in the body as an empty string.
    host->state.triggers = {{RecordSlot::voiceHold, {"fn", "hold", "fn:hold"}},
                            {RecordSlot::voiceHandsfree, {"none", "toggle", "none"}},
                            {RecordSlot::translate, {"ctrl+alt+t", "toggle", ""}},
                            {RecordSlot::voicePlain, {"none", "hold", "none"}},
                            {RecordSlot::voiceFormat, {"rctrl", "toggle", "rctrl:double"}}};
    const std::string common =
        R"("accessibility_granted":false,"active_trigger_translate":"","active_trigger_voice_format":"rctrl:double",)"
        R"("active_trigger_voice_handsfree":"none","active_trigger_voice_hold":"fn:hold","active_trigger_voice_plain":"none",)"
        R"("dictation_finish":"plain","microphone_granted":true,)";
    const std::string rest =
        R"("trigger_translate":"ctrl+alt+t","trigger_translate_press":"toggle","trigger_voice_format":"rctrl",)"
        R"("trigger_voice_format_press":"toggle","trigger_voice_handsfree":"none","trigger_voice_hold":"fn",)"
        R"("trigger_voice_plain":"none","trigger_voice_plain_press":"hold","version":")" +
        appShortVersionText() + R"("})";
    // While idle the mode key is absent altogether, not null or empty.
    EXPECT_EQ(ask("GET", "/v1/dictation/state"), "200 {" + common + R"("state":"idle",)" + rest);
    host->state.phase = "processing";
    host->state.mode = "format";
    EXPECT_EQ(ask("GET", "/v1/dictation/state"), "200 {" + common + R"("mode":"format","state":"processing",)" + rest);
}

// respond runs on the test thread itself, because ask would pump the queue. The thread blocks for
// the plane's one second, gets the 503, and the queued item stays behind. That item must notice
// that its request gave up: a client told that nothing was done would otherwise see a recording
// start later.
TEST_F(ControlPlane, AMainThreadThatNeverTakesTheCallIsBusyAndTheActionNeverHappensLater) {
    // Nothing runs the main queue while the request waits.
    EXPECT_EQ(answer(plane.respond("POST", "/v1/dictation/record", R"({"mode":"fast"})")),
              R"(503 {"error":{"code":"app_busy","message":"the app's main thread did not answer within 1 seconds; )"
              R"(nothing was done"}})");
    EXPECT_EQ(queue.runPending(), 1);  // the main thread frees itself: the abandoned work does nothing
    EXPECT_TRUE(host->performed.empty());
}

// The time-out covers the wait for the call to begin, not its length. The pump starts the call at
// once, it takes 1.5 seconds, and the answer is still the host's outcome. A 503 after one second
// would deny an action that did happen.
TEST_F(ControlPlane, ACallThatBeganIsWaitedForEvenPastTheTimeOut) {
    host->takes = 1500ms;  // longer than the plane's one second
    host->next = ControlOutcome::of(Kind::cancelledRecording);
    EXPECT_EQ(ask("POST", "/v1/dictation/cancel"), R"(200 {"cancelled":"recording","ok":true,"state":"idle"})");
    EXPECT_EQ(host->performed, std::vector<ControlAction>{ControlAction::cancel()});
}

TEST_F(ControlPlane, WithoutAHostNothingCanBeDone) {
    // This pointer is the host's only owner. The plane does not keep an attached host alive, so it
    // has to cope with one that has gone.
    host.reset();
    // The first 35 characters end inside the message key, so status and code are checked and the
    // wording is left open.
    EXPECT_EQ(ask("GET", "/v1/dictation/state").substr(0, 35), R"(503 {"error":{"code":"app_busy","me)");
    // ask is tied to the fixture's plane, so the second case, a plane that never had a host,
    // repeats the thread and the pump. The future is declared after this plane and is therefore
    // finished before the plane goes.
    DictationControlPlane unattached(&queue, 1s);
    unattached.setEnabled(true);
    auto reply = std::async(std::launch::async, [&] { return unattached.respond("POST", "/v1/dictation/stop", ""); });
    queue.runUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }, 10s);
    EXPECT_EQ(reply.get().status, 503);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
