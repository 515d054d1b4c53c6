/*
 * Installs a recorder as the message-box handler for its lifetime and restores the earlier handler
 * when it is destroyed. Each box goes through Handle, which logs it and answers from a queue of
 * expected texts, or with a blanket answer, or else fails the test and answers IDCANCEL. Every
 * member locks mutex_, so boxes arriving in Handle and the test's queries do not race.
 */
#include "MessageBoxRecorder.h"

#include <gtest/gtest.h>

MessageBoxRecorder::MessageBoxRecorder() {
    // The earlier handler is kept so the destructor can put it back, which lets recorders nest.
    previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) { return Handle(r); });
}

MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxHandler(previous_); }

void MessageBoxRecorder::Expect(const std::string& text, int answer, const std::string& caption) {
    std::lock_guard lock(mutex_);
    expected_.push_back(Expectation{text, caption, answer});
}

void MessageBoxRecorder::AnswerAllWith(int answer) {
    std::lock_guard lock(mutex_);
    answerAll_ = true;
    answerAllWith_ = answer;
}

int MessageBoxRecorder::Handle(const MessageBoxRequest& request) {
    std::lock_guard lock(mutex_);
    boxes_.push_back(request);
    // Only the front expectation is tried, so expectations are consumed strictly in order. An
    // empty caption matches any caption.
    if (!expected_.empty() && expected_.front().text == request.text &&
        (expected_.front().caption.empty() || expected_.front().caption == request.caption)) {
        int answer = expected_.front().answer;
        expected_.pop_front();
        return answer;
    }
    // The blanket answer is checked only after the queue, so queued expectations still get their
    // own answers.
    if (answerAll_)
        return answerAllWith_;
    ADD_FAILURE() << "unexpected message box [" << request.caption << "] \"" << request.text << "\""
                  << (expected_.empty() ? std::string() : " while expecting \"" + expected_.front().text + "\"");
    return IDCANCEL;
}

std::vector<MessageBoxRequest> MessageBoxRecorder::Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

bool MessageBoxRecorder::Saw(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& b : boxes_)
        if (b.text == text)
            return true;
    return false;
}

int MessageBoxRecorder::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(boxes_.size());
}

// Expectations left unmatched each fail the test once and are then dropped, so a second call
// reports nothing.
void MessageBoxRecorder::VerifyAllShown() {
    std::lock_guard lock(mutex_);
    for (const auto& e : expected_)
        ADD_FAILURE() << "expected message box \"" << e.text << "\" was not shown";
    expected_.clear();
}

// Replaces the handler without saving the old one. Any box shown while this guard is installed
// fails the test.
void InstallUnexpectedBoxGuard() {
    SetMessageBoxHandler([](const MessageBoxRequest& r) {
        ADD_FAILURE() << "message box outside a recorder: [" << r.caption << "] \"" << r.text << "\"";
        return static_cast<int>(IDCANCEL);
    });
}
