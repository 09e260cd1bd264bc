/*
 * Checks how coded errors print, what they hand back as their cause and where the search for a
 * root cause stops. Errors are built with New, NewBatchError or SprintError's plain parts, and
 * then read through message() or, after asCoded, through the accessors of the coded type. The
 * expected strings are exact, so a change to a separator or line break in the format fails here.
 */
#include "tarnvale/zverr/zverr.h"

#include <gtest/gtest.h>

namespace zv::tarnvale::zverr {
namespace {

TEST(ZverrTest, TextShowsCodeMessageAndEachCause) {
  struct Case {
    const char* name;
    errors::Error err;
    std::string text;
  };
  // The text is "code: message", and "caused by: " appears only when there is a cause. A coded
  // cause prints its own code too, and an empty batch ends after the message with no dangling
  // line.
  const std::vector<Case> cases = {
      {"no cause", New(kEmptyStaticCreds, "static credentials are empty."),
       "EmptyStaticCreds: static credentials are empty."},
      {"one cause", New(kEndpointNotValid, "Could not get endpoint", errors::New("open f: No such file or directory")),
       "EndpointNotValid: Could not get endpoint\ncaused by: open f: No such file or directory"},
      {"batch: the first cause on the caused-by line, the next on its own",
       NewBatchError(kNoValidChainProviders, "no valid providers in chain.",
                     {New(kEnvTokenNotFound, "No credentials found in environment."), errors::New("second")}),
       "NoValidChainProviders: no valid providers in chain.\n"
       "caused by: EnvTokenNotFound: No credentials found in environment.\nsecond"},
      {"empty batch", NewBatchError(kBatchedErrors, "multiple errors occurred", {}),
       "BatchedErrors: multiple errors occurred"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.err->message(), c.text) << c.name;
  }
}

// An empty extra and a null cause add nothing, not even a line break.
TEST(ZverrTest, SprintErrorAddsExtraOnATabbedLine) {
  EXPECT_EQ(SprintError("C", "m", "more", errors::New("x")), "C: m\n\tmore\ncaused by: x");
  EXPECT_EQ(SprintError("C", "m", "", nullptr), "C: m");
}

TEST(ZverrTest, OrigErrGivesNoneTheCauseOrABatch) {
  errors::Error bare = New("C", "m");
  EXPECT_EQ(asCoded(bare)->OrigErr(), nullptr);

  errors::Error cause = errors::New("cause");
  errors::Error single = New("C", "m", cause);
  EXPECT_EQ(asCoded(single)->OrigErr(), cause);

  // The first cause is coded: its code and message head a batch of the rest.
  errors::Error rest = errors::New("rest");
  errors::Error batch = NewBatchError("C", "m", {New("First", "first message"), rest});
  // The error is kept in a variable because asCoded gives a plain pointer to it, which is used on
  // the lines below.
  errors::Error orig = asCoded(batch)->OrigErr();
  auto headed = asCoded(orig);
  ASSERT_NE(headed, nullptr);
  EXPECT_EQ(headed->Code(), "First");
  EXPECT_EQ(headed->Message(), "first message");
  EXPECT_EQ(dynamic_cast<const BatchedErrors*>(headed)->OrigErrs(), std::vector<errors::Error>{rest});

  // With no code on the first cause there is nothing to head the batch, so a general code and
  // message stand in and both causes stay listed.
  errors::Error plainBatch = NewBatchError("C", "m", {errors::New("a"), errors::New("b")});
  errors::Error plainOrig = asCoded(plainBatch)->OrigErr();
  auto plain = asCoded(plainOrig);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->message(), "BatchedErrors: multiple errors occurred\ncaused by: a\nb");
}

// The program reports the root cause of a failure: a coded error must be
// that root with its whole text, not the innermost cause alone.
TEST(ZverrTest, CodedErrorIsItsOwnRootCause) {
  errors::Error err = New(kSharedCredentialsLoadFailed, "failed to load shared credentials file.", errors::New("bad"));
  EXPECT_EQ(errors::rootCause(errors::Wrap(err, "context")), err);
}

}  // namespace
}  // namespace zv::tarnvale::zverr
