#pragma once
// Answers message boxes in tests. A recorder installed for a test answers the boxes it expects,
// in order, and fails the test on any other; outside a recorder every box fails the test.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // The next box must show exactly this text (and this caption, when given); it gets answer.
    void Expect(const std::string& text, int answer = IDOK, const std::string& caption = {});
    // Every box not matched by an expectation gets this answer instead of failing the test.
    void AnswerAllWith(int answer);

    std::vector<MessageBoxRequest> Boxes() const;
    bool Saw(const std::string& text) const;
    int Count() const;
    // Fails the test when expected boxes were not shown.
    void VerifyAllShown();

private:
    int Handle(const MessageBoxRequest& request);
    struct Expectation {
        std::string text;
        std::string caption;
        int answer;
    };
    mutable std::mutex mutex_;
    std::deque<Expectation> expected_;
    std::vector<MessageBoxRequest> boxes_;
    bool answerAll_ = false;
    int answerAllWith_ = IDOK;
    MessageBoxHandler previous_;
};

// Makes every box outside a recorder fail the running test (answered with IDCANCEL).
void InstallUnexpectedBoxGuard();
