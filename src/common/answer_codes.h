// Every code a query's failure can carry. The page receives the code unchanged in its
// onFailure callback, so these values are part of the wire and never change; a code
// means the same on every route. Engines do not use them: a job turns an engine's
// failure into one of these.
#pragma once

namespace velmora {

// The query was cancelled with notice ("The query has been canceled"): no handler
// claimed it, or its page or context went away while it was pending.
inline constexpr int kCanceledErrorCode = -1;

// An object-storage upload ended without an HTTP status (no connection, aborted),
// answered with "上传失败". A status the server gave is answered as the code itself.
inline constexpr int kUploadFailedCode = -1;

// The thread pool refused the job ("query job was rejected."): it is shutting down.
inline constexpr int kJobRejectedCode = -2;

// The service relay was used the wrong way: a registration that is not persistent, a
// resolve or reject that is, or a request without its URI or data.
inline constexpr int kServiceMisuseCode = -2;

// A connection could not be made: a database connection (or a request without a
// connection description), or an HTTP request that failed without an answer.
inline constexpr int kConnectFailedCode = 1000;

// A database statement failed: "sql:[" statement "]" CR LF "msg:[" driver message "]".
inline constexpr int kStatementFailedCode = 1001;

// The user cancelled a file or folder dialog; the message is empty.
inline constexpr int kDialogCancelledCode = 8888;

// The operation failed and the message says why: a bad request, a file that cannot be
// read, a job that threw, a route that cannot serve the query.
inline constexpr int kRouteFailureCode = 9999;

}  // namespace velmora
