// A tiny web listener on its own port: GET /who answers with the people
// who are in the world right now, as a plain text page.  Anything else gets
// "404 Not Found".  Requests are read up to the end of their header lines;
// a request larger than a few kilobytes is cut off.

#define WWW_PORT 4080
#define MAX_REQUEST 4096

mapping requests = ([ ]);  // socket -> what was read so far

void create() {
  int s = socket_create(1, "got_data", "closed");

  if (s < 0 || socket_bind(s, WWW_PORT) < 0 || socket_listen(s, "new_request") < 0) {
    debug_message("www: cannot listen on port " + WWW_PORT + ": " + socket_error(s < 0 ? s : -10) + "\n");
    return;
  }
}

void new_request(int s) {
  int c = socket_accept(s, "got_data", "sent");

  if (c >= 0) requests[c] = "";
}

string who_page() {
  string *names = ({ });

  foreach (object u in users())
    if (u->query_name()) names += ({ u->query_cap_name() });
  names = sort_array(names, 1);
  return "Lanternfold: " + sizeof(names) + (sizeof(names) == 1 ? " person" : " people") +
         " online\n\n" + (sizeof(names) ? implode(names, "\n") + "\n" : "");
}

void answer(int c, string status, string body) {
  socket_write(c, "HTTP/1.0 " + status + "\r\nContent-Type: text/plain\r\n" +
                  "Content-Length: " + strlen(body) + "\r\nConnection: close\r\n\r\n" + body);
  map_delete(requests, c);
  socket_close(c);
}

void got_data(int c, string data) {
  string text, method, path;

  if (undefinedp(requests[c])) return;
  text = requests[c] + data;
  if (strlen(text) > MAX_REQUEST) {
    answer(c, "413 Request Entity Too Large", "Too large\n");
    return;
  }
  requests[c] = text;
  if (strsrch(text, "\r\n\r\n") < 0 && strsrch(text, "\n\n") < 0) return;
  if (sscanf(text, "%s %s %*s", method, path) != 3 || method != "GET") {
    answer(c, "400 Bad Request", "Bad request\n");
    return;
  }
  if (path == "/who")
    answer(c, "200 OK", who_page());
  else
    answer(c, "404 Not Found", "Not found\n");
}

void sent(int c) { }
void closed(int c) { map_delete(requests, c); }
