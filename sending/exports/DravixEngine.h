/* The sending engine's C interface, for programs that load libdravix.so (or the program itself).
 * Booleans: -1 true, 0 false (the two 16-bit ones: 65535 true, 0 false); a Boolean argument is true when
 * it is not 0. Texts are zero-terminated UTF-8; attachment lists are zero-terminated UTF-16 texts, one
 * file name a line. Out texts belong to the engine: copy them at once.
 *
 * Threads. Every function may be called from any thread; calls on the queue take turns. No turn is held
 * while a status query waits for the service or while the wizard is open. While the wizard is open the
 * queue is the wizard's: a call from another thread waits until the wizard closes; a call from its
 * status callback (on the wizard's own thread) runs at once, and there the functions that change the
 * queue (_AddXML, _AddXML2, _AddXML3, _RemoveXML, _ShowWizard, _ShowWizardNew, _TestEngineMode) return
 * false. The wizard runs only on the thread of the widget application (the host's, or the one the engine
 * makes for a host without one); elsewhere _ShowWizardNew returns false. Where no widget application can
 * be made (no display), nothing is shown or printed and questions count as cancelled: _ShowWizardNew
 * returns false, which is all it tells (Errors carries no reason for it), and a status query that needed
 * an answer returns false with its reason in Errors.
 *
 * How long an out text lives. A text of a queued document (the identifier from _AddXML, _AddXML2 and
 * _AddXML3; RefIdOut, statusTxtOut and UPO from _GetStatus or _ShowWizard) lives in that document: it is
 * gone as soon as any thread removes the document (_RemoveXML of it or of NULL, _ShowWizard and
 * _TestEngineMode, which empty the queue) and is replaced when any thread asks for its status online
 * again or the wizard sends it. A host that calls from several threads therefore copies such a text
 * before another thread can do any of these. The texts that belong to no document (Errors, the answer
 * for a number that is not queued, the results of _ExtractDaneAutoryzujace) are the calling thread's
 * own: no other thread's call touches them, and they stay valid until the same thread calls the same
 * function again.
 *
 * Identifiers. Every queued document gets a temporary identifier: "?", the date (yyMMdd), a space, the
 * time (hhmmss) and the queue position straight after the seconds, such as "?261218 0855061" (the first
 * document queued at 08:55:06 on 18 December 2026). Once the ministry has numbered the document its
 * reference number finds it too.
 *
 * Errors. The engine's error texts come out only through _GetStatus's errors: the document's last sending
 * or signing error, then the failure of that query itself, one per line; NULL when there is none. A query
 * stores no error in the document: the next call no longer shows its failure. A send that may have reached
 * the ministry without a usable answer (its reply lost or cut, or without a reference number) is never
 * sent again by itself, and its error has a line of its own beginning "Ministerstwo Finansów mogło otrzymać
 * ten dokument": do not send that document again before someone has checked whether it was filed.
 *
 * Windows. instance is never used (pass NULL). wnd is the host's window the wizard stays above: an X11
 * window id (QWidget::winId() in a Qt host), or 0 for none. A host without a widget application gets one
 * made by the engine where a display can be reached: each call that needs one asks display-check (beside
 * libdravix.so) to start the same Qt platform and hear from its display; one silent for two seconds counts
 * as none, and so does any display when display-check is missing (_GetStatus's Errors says so). Do not run the wizard with QT_QPA_PLATFORM=offscreen:
 * it would open invisibly and wait, modal, for a press no one can make. */
#ifndef DRAVIX_ENGINE_H
#define DRAVIX_ENGINE_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(__GNUC__)
#define DRAVIX_EXPORT __attribute__((visibility("default")))
#else
#define DRAVIX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Called on the wizard's thread whenever a document's status changes: its temporary identifier and
 * its reference number. */
typedef void (*TChangeStatusEvent)(const char* tempId, const char* refId);

DRAVIX_EXPORT int32_t _AddXML(const char* xml, const char* title, const char** refId);
/* status: the status of an earlier send of the document with reference number refId (0 and NULL for a new
 * one). 200 to 298 marks it accepted and 102 or 300 to 398 awaiting processing: the wizard sends neither
 * again, and asks the ministry for the awaiting one's status by refId; 100 to 198 (but 102) marks it as
 * being sent, any other status as not accepted (not sent again either). An element
 * Ex_AttachmentFileNames in xml holds the attachment list (one file name a line) and is removed first. */
DRAVIX_EXPORT int32_t _AddXML2(const char* xml, const char* refId, int32_t status, const char* title,
                               const char** refIdOut);
DRAVIX_EXPORT int32_t _AddXML3(const char* xml, const char16_t* attachmentFileNames, const char* title,
                               const char** refId);
DRAVIX_EXPORT int32_t _ShowWizard(void* instance, uintptr_t wnd, const char* xml, const char* xmlToShow,
                                  const char** refIdOut, const char** statusTxtOut, int32_t testWebService);
/* param, a sum of flags: 1 asks each document's status once, at once, after sending (no waiting for the
 * outcome; "do skutku" hidden); 2 keeps the break button and "do skutku" as they open: the button reads
 * "Przerwij" whatever the sending does (it still breaks off and takes up the sending) and neither is hidden
 * when the sending is over; 4 closes the wizard by itself when sending is over (the program passes 4). testWebService non-zero: the services' test
 * endpoints. */
DRAVIX_EXPORT int32_t _ShowWizardNew(void* instance, uintptr_t wnd, int32_t testWebService, uint16_t param,
                                     TChangeStatusEvent onChangeStatus);
DRAVIX_EXPORT int32_t _GetStatus(const char* refId, const char** refIdOut, int32_t* status,
                                 const char** statusTxtOut, const char** upo, int32_t testWebService,
                                 int32_t onLine, const char** errors);
DRAVIX_EXPORT int32_t _RemoveXML(const char* refId);
/* engineMode: 0 and 2 send one document at a time, 1 and 3 (the default) up to 15 at once; other values
 * leave the mode as it is. */
DRAVIX_EXPORT uint16_t _SetEngineMode(uint8_t engineMode);
/* The self-test: empties the queue, queues five copies ("Dane testowe 1" to "Dane testowe 5") of the
 * sample the engine carries, a PCC-3 (6) declaration with an ORD-ZU attachment and the authorisation data
 * of a test taxpayer (cut out when dropAuthBlock is not 0, so that the copies need a qualified
 * signature), and sends them to the test gateway through the wizard in the given engine mode. True when
 * the wizard succeeded and every copy has a reference number and a status of 200 (accepted) or 300 to
 * 399 (still being processed); a status of 400 or more is a refusal and fails the test. */
DRAVIX_EXPORT uint16_t _TestEngineMode(uint8_t engineMode, uint8_t dropAuthBlock, uintptr_t wnd);
DRAVIX_EXPORT int32_t _ExtractDaneAutoryzujace(const char* fullXml, const char** xml,
                                               const char** daneAutoryzujace);
/* The size in bytes of the ZIP archive of files[0..last] (UTF-16 paths); -1 when a file cannot be read. */
DRAVIX_EXPORT int32_t ZIPDataSize(const char16_t* const* files, int32_t last);

#ifdef __cplusplus
}
#endif

#endif
