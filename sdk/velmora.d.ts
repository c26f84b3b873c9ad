// Declarations of Velmora's page functions, its page modules and each route's request
// and answer, by route name. docs/page-api.md says what each member means and how each
// route fails; velmora.js is the promise layer these declarations describe.

// ---------------------------------------------------------------- page functions

/** What cefQuery takes. */
export interface CefQueryOptions {
  /** The route, optionally followed by "?" and a JSON text (the request data). */
  request: string;
  /** Each success answer: empty text, plain text or JSON text, by route. */
  onSuccess?: (response: string) => void;
  /** The failure answer: the code and message (docs/page-api.md, "Answer codes"). */
  onFailure?: (errorCode: number, errorMessage: string) => void;
  /** The query may be answered with success any number of times (default false). */
  persistent?: boolean;
}

declare global {
  /** Sends a query to the host; gives its request id (never 0). */
  function cefQuery(options: CefQueryOptions): number;
  /** Withdraws a pending query of this page; true when one was pending. */
  function cefQueryCancel(requestId: number): boolean;
  /** The page module of that name; a fresh instance each call. */
  function cefRequire(name: 'node-sqlite3'): NodeSqlite3;
  function cefRequire(name: 'korvel'): Korvel;
  function cefRequire(name: string): object;
}

// ---------------------------------------------------------------- answer codes

export declare const codes: Readonly<{
  CANCELED: -1;
  JOB_REJECTED: -2;
  CONNECT_FAILED: 1000;
  STATEMENT_FAILED: 1001;
  DIALOG_CANCELLED: 8888;
  ROUTE_FAILURE: 9999;
}>;

/** A failed query: the host's code and message unchanged (code -1 for a withdrawn one). */
export declare class VelmoraError extends Error {
  constructor(code: number, message: string, options?: { cause?: unknown });
  readonly name: 'VelmoraError';
  code: number;
}

// ---------------------------------------------------------------- shared shapes

/** One cell of a database row: numbers as numbers, dates and times as text, NULL as null. */
export type Cell = string | number | boolean | null;
export type Row = Cell[];

/** A column as "korvel/database/define" and "korvel/database/open" give it. */
export interface FieldDefinition {
  fieldName: string;
  dataType: string;
}

/** Which database and how to reach it; members by kind (docs/page-api.md, "The connection description"). */
export interface ConnectionDescription {
  DriverID: 'MySQL' | 'MSSQL' | 'ODBC' | 'Ora' | 'MSAcc' | (string & {});
  Server?: string;
  Port?: string | number;
  Database?: string;
  User_Name?: string;
  Password?: string;
  /** ODBC: a data source name of odbc.ini. */
  DataSource?: string;
  /** ODBC: a driver name of odbcinst.ini, when no DataSource is named. */
  ODBCDriver?: string;
  /** Driver keywords ("KEY=value;..."), handed to the ODBC driver as they stand. */
  ODBCAdvanced?: string;
  [member: string]: unknown;
}

/** The request of the database routes that run a statement. */
export interface StatementRequest {
  /** The description, or its JSON text. */
  connection: ConnectionDescription | string;
  sql: string;
}

export interface ChosenFile {
  /** The whole path. */
  db: string;
  /** The file's name. */
  file: string;
}

/** simplehttp's request: the address, headers, body and time-outs. */
export interface HttpRequestOptions {
  /** The whole address; otherwise protocol, host, port, path and params make it. */
  url?: string;
  protocol?: string;
  host?: string;
  port?: string | number;
  path?: string;
  params?: string;
  headers?: Record<string, string | number | boolean>;
  /** The body: form fields "a=1&b=2" (or JSON text with Content-Type application/json). */
  data?: string;
  /** Form fields as an object; used instead of data when present. */
  jsonData?: Record<string, unknown>;
  /** Milliseconds for this request. */
  connectTimeout?: number;
  readTimeout?: number;
}

export interface HttpAnswer {
  statusCode: number;
  /** Present when the server sent headers; Set-Cookie collects every cookie line. */
  headers?: Record<string, string> & { 'Set-Cookie'?: string[] };
  data: string;
}

export interface HttpSettings {
  globalAgent: string;
  maxConnectionCount: number;
  /** Milliseconds. */
  connectTimeout: number;
  readTimeout: number;
}

/** The storage's signed upload grant, as the web service hands it out. */
export interface UploadGrant {
  host: string;
  accessid?: string;
  policy?: string;
  signature?: string;
  dir?: string;
  fileName?: string;
  [member: string]: unknown;
}

export interface QrLoginRequest {
  /** The login page's address. */
  host: string;
  /** Address fragments: loading one (after the second page) closes the window. */
  desHost?: string[];
  /** Cookie domains handed to the server bench when the window closes. */
  domain?: string[];
  caption?: string;
  width?: number;
  height?: number;
  afterOpenExec?: string;
  beforeCloseExec?: string;
}

// ---------------------------------------------------------------- routes

/** Every route: what its data is (undefined: it takes none) and what it answers. */
export interface Routes {
  'app/productname': { request: undefined; answer: { productname: string } };
  'app/accountParam': { request: undefined; answer: { accountParam: unknown } };
  'app/pathparam': { request: undefined; answer: { exePath: string; winPath: string; sysPath: string } };
  'app/openurl': { request: { url?: string }; answer: '' };
  'app/openqrlogin': { request: QrLoginRequest; answer: '' };

  'mainbench/state': { request: undefined; answer: { windowstate: 'normal' | 'min' | 'max' } };
  'mainbench/close': { request: undefined; answer: '' };
  'mainbench/min': { request: undefined; answer: '' };
  'mainbench/max': { request: undefined; answer: '' };
  'mainbench/resize': { request: undefined; answer: '' };
  'mainbench/move': { request: undefined; answer: '' };

  '#/service/aborted': { request: { query_id: number }; answer: '0' | '1' };

  'korvel/database/test': { request: { connection: ConnectionDescription | string }; answer: '' };
  /** null when the request had no data. */
  'korvel/database/get': { request: StatementRequest; answer: Row[] | null };
  'korvel/database/all': { request: StatementRequest; answer: Row[] | null };
  'korvel/database/define': { request: StatementRequest; answer: FieldDefinition[] | null };
  'korvel/database/select_file': {
    request: { filter?: string } | undefined;
    answer: { Files: ChosenFile[]; Count: number; SystemDB: string };
  };
  'korvel/database/open': { request: StatementRequest; answer: { cursor: string; columns: FieldDefinition[] } };
  'korvel/database/fetch': { request: { cursor: string; rows?: number }; answer: { rows: Row[]; done: boolean } };
  'korvel/database/close': { request: { cursor: string }; answer: '' };
  'korvel/oss/upload': { request: { filename: string; body: UploadGrant }; answer: { code: '200' } };
  'korvel/excel/select': { request: { filter?: string }; answer: { Files: ChosenFile[]; Count: number } };
  /** The sheet's rows of texts. */
  'korvel/excel/load': { request: { FileName: string; SheetName: string }; answer: string[][] };
  'korvel/unzip': { request: { FileName: string }; answer: { DesDir: string } };
  'korvel/dir/del': { request: { DirPath: string }; answer: Record<string, never> };
  'korvel/txt/load': { request: { FileName: string }; answer: { data: string } };
  'korvel/dir/select': { request: { defaultDir?: string; title?: string }; answer: string };
  'korvel/getFileList': { request: { path: string }; answer: string };
  'korvel/getCurrentPath': { request: undefined; answer: string };
  'korvel/run': { request: { command: string; file: string }; answer: string };
  'korvel/commonExcelLoad': {
    request: { FileName: string; MaxRows?: number | string; MaxCols?: number | string;
      AllowFirstColNull?: boolean | number | string; SheetIndex?: number | string };
    answer: string[][];
  };
  'korvel/userConfig/get': { request: { itemName: string; key: string }; answer: string };
  'korvel/userConfig/set': { request: { itemName: string; key: string; value: string | number | boolean }; answer: string };

  'simplehttp/http.global/get': { request: undefined; answer: HttpSettings };
  'simplehttp/http.global/set': { request: Partial<HttpSettings>; answer: '' };
  'simplehttp/http.get': { request: HttpRequestOptions; answer: HttpAnswer };
  'simplehttp/http.post': { request: HttpRequestOptions; answer: HttpAnswer };
}

/** The routes a service page answers relayed queries with. */
export type ServiceResolveRoute = `#/service/resolve/${string}`;
export type ServiceRejectRoute = `#/service/reject/${string}`;
/** A service registration: a persistent query, see listen(). */
export type ServiceHandleRoute = `#/service/handle/${string}`;

export type Route = keyof Routes;
export type RequestOf<R extends Route> = Routes[R]['request'];
export type AnswerOf<R extends Route> = Routes[R]['answer'];

/** A relayed request as the service page receives it. */
export interface ServiceEvent {
  query_id: number;
  /** The client's data; null when it sent none. */
  request: unknown;
}

// ---------------------------------------------------------------- the promise layer

export interface QueryOptions {
  /** Aborting withdraws the query: the host stops its job and the promise rejects with code -1. */
  signal?: AbortSignal;
  /** Parse the answer as JSON (true) or keep the text (false); by route when left out. */
  json?: boolean;
}

type QueryArgs<R extends Route> = undefined extends RequestOf<R>
  ? [data?: RequestOf<R>, options?: QueryOptions]
  : [data: RequestOf<R>, options?: QueryOptions];

/** Whether the page has Velmora's functions (a trusted page inside Velmora). */
export declare function available(): boolean;
/** The request text: the route alone, or the route, "?" and the data's JSON text. */
export declare function request(route: string, data?: unknown): string;

/** Sends a query; its answer (parsed where the route answers JSON) or a VelmoraError. */
export declare function query<R extends Route>(route: R, ...args: QueryArgs<R>): Promise<AnswerOf<R>>;
export declare function query(
  route: ServiceResolveRoute,
  data: { query_id: number; response?: unknown },
  options?: QueryOptions,
): Promise<''>;
export declare function query(
  route: ServiceRejectRoute,
  data: { query_id: number; code?: number; message?: string },
  options?: QueryOptions,
): Promise<''>;
/** Any other route (a relayed service route): say how its answer is read. */
export declare function query<S extends string>(
  route: S extends Route | ServiceResolveRoute | ServiceRejectRoute ? never : S,
  data: unknown,
  options: QueryOptions & { json: boolean },
): Promise<unknown>;

/** Sends a query; the host's answer text as it stands. */
export declare function queryText(route: string, data?: unknown, options?: { signal?: AbortSignal }): Promise<string>;

/** A persistent query's answers; leaving the loop withdraws the query. */
export interface Answers<T> extends AsyncIterableIterator<T> {
  return(): Promise<IteratorResult<T, undefined>>;
}
export declare function listen(route: ServiceHandleRoute, data?: undefined, options?: QueryOptions): Answers<ServiceEvent>;
export declare function listen(route: string, data: unknown, options?: QueryOptions): Answers<unknown>;

export declare function requireModule(name: 'node-sqlite3'): NodeSqlite3;
export declare function requireModule(name: 'korvel'): Korvel;
export declare function requireModule(name: string): object;

// ---------------------------------------------------------------- page modules

/** A callback's error: SQLite's message (or the module's own texts), null when it went well. */
export type SqliteError = string | null;
/** Parameters: values one by one, an array, or an object of named parameters ("$name", ":name", "@name"). */
export type SqlValue = string | number | boolean | null;
export type SqlParameters = SqlValue[] | Record<string, SqlValue>;

export interface RunResult {
  /** After an INSERT. */
  lastID?: number;
  /** After an UPDATE or DELETE. */
  changes?: number;
}

type Done = (this: RunResult, err: SqliteError) => void;
type RowDone = (err: SqliteError, row?: Row | null) => void;
type RowsDone = (err: SqliteError, rows: Row[] | null) => void;
type Each = (err: SqliteError, row: Row | null) => void;

export interface Database {
  close(callback?: (err: SqliteError) => void): void;
  run(sql: string, ...args: Array<SqlValue | SqlParameters | Done>): void;
  get(sql: string, ...args: Array<SqlValue | SqlParameters | RowDone>): void;
  all(sql: string, ...args: Array<SqlValue | SqlParameters | RowsDone>): void;
  each(sql: string, ...args: Array<SqlValue | SqlParameters | Each | (() => void)>): void;
  exec(sql: string, callback?: (err: SqliteError) => void): void;
  prepare(sql: string, ...args: Array<SqlValue | SqlParameters | ((err: SqliteError) => void)>): Statement | undefined;
  /** Throws "not support yet". */
  configure(...args: unknown[]): never;
}

export interface Statement {
  bind(...args: Array<SqlValue | SqlParameters | ((err: SqliteError) => void)>): void;
  reset(callback?: (err: SqliteError) => void): void;
  finalize(callback?: (err: SqliteError) => void): void;
  run(...args: Array<SqlValue | SqlParameters | Done>): void;
  get(...args: Array<SqlValue | SqlParameters | RowDone>): void;
  all(...args: Array<SqlValue | SqlParameters | RowsDone>): void;
  each(...args: Array<SqlValue | SqlParameters | Each | (() => void)>): void;
}

export interface DatabaseConstructor {
  /** Opens (or creates) a SQLite file; "" or ":memory:" is an in-memory database. */
  new (filename: string, mode?: number, callback?: (err: SqliteError) => void): Database;
  new (filename: string, callback?: (err: SqliteError) => void): Database;
  (filename: string, mode?: number, callback?: (err: SqliteError) => void): Database | undefined;
  (filename: string, callback?: (err: SqliteError) => void): Database | undefined;
}

/** cefRequire("node-sqlite3"). */
export interface NodeSqlite3 {
  readonly version: string;
  readonly libversion: string;
  readonly Database: DatabaseConstructor;
  readonly OPEN_READONLY: number;
  readonly OPEN_READWRITE: number;
  readonly OPEN_CREATE: number;
  readonly OPEN_URI: number;
  readonly OPEN_NOMUTEX: number;
  readonly OPEN_FULLMUTEX: number;
  readonly OPEN_SHAREDCACHE: number;
  readonly OPEN_PRIVATECACHE: number;
}

export interface DumpProgress {
  /** The group of files being written. */
  group: string;
  files: number;
  records: number;
}

/** cefRequire("korvel"). */
export interface Korvel {
  readonly version: string;
  /** Writes the standard package of an open database; gives the zip's path. Throws the module's texts. */
  dump(database: Database | Statement, accountInfo: string): string;
  /** The same on a thread of its own; the promise rejects with an Error of the same texts. */
  dumpAsync(database: Database | Statement, accountInfo: string, onProgress?: ((progress: DumpProgress) => void) | null): Promise<string>;
}

export as namespace velmora;
