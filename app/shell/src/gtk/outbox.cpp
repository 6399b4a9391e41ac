/*
 * Sends messages to the page in one order, whether they answer a script message or call a function
 * in the page. Both kinds share one queue, and at most one page call is in flight: while it runs,
 * replies behind it wait too, and its completion restarts the pump.
 */
#include "gtk/shell.hpp"

namespace vellum::shell {

PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

PendingReply::~PendingReply() {
  webkit_script_message_reply_unref(reply_);
  g_object_unref(context_);
}

void PendingReply::send(const std::string& envelope) {
  // Later calls do nothing, so the script message is answered at most once.
  if (sent_) return;
  sent_ = true;
  JSCValue* value = jsc_value_new_string(context_, envelope.c_str());
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
}

void Outbox::detach() {
  // With no view, pump() stops at its loop test, even when called from a page call that finishes
  // afterwards.
  view_ = nullptr;
  for (auto& item : items_) {
    if (item.arguments != nullptr) g_variant_unref(item.arguments);
  }
  items_.clear();
}

void Outbox::call_page(std::string body, GVariant* arguments) {
  Item item;
  item.body = std::move(body);
  // Takes over a floating reference, so the queued item owns one until pump() or detach() releases
  // it.
  item.arguments = g_variant_ref_sink(arguments);
  items_.push_back(std::move(item));
  pump();
}

void Outbox::reply(PendingReplyPtr reply, std::string envelope) {
  Item item;
  item.reply = std::move(reply);
  item.envelope = std::move(envelope);
  items_.push_back(std::move(item));
  pump();
}

void Outbox::pump() {
  while (!waiting_ && !items_.empty() && view_ != nullptr) {
    Item item = std::move(items_.front());
    items_.pop_front();
    if (item.reply) {
      item.reply->send(item.envelope);
      continue;
    }
    // Set before the call starts, which ends the loop after this item; the callback clears it on
    // success and failure alike.
    waiting_ = true;
    webkit_web_view_call_async_javascript_function(
        view_, item.body.c_str(), -1, item.arguments, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<Outbox*>(data);
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value != nullptr) g_object_unref(value);
          if (error != nullptr) {
            // A page without the bridge (or one that threw) loses this message only.
            g_debug("page call failed: %s", error->message);
            g_error_free(error);
          }
          self->waiting_ = false;
          self->pump();
        },
        this);
    g_variant_unref(item.arguments);
  }
}

}  // namespace vellum::shell
