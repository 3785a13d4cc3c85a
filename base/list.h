#pragma once
// List<T>: a circular doubly linked list with a sentinel head. An empty list's
// links point at the head itself; appending links a node before the head.

// The pair of links every list element and every list head starts with.
struct ListLink {
    ListLink* next;
    ListLink* prev;

    // Unlinks this element from whatever list holds it and makes it self-linked.
    void unlink() {
        prev->next = next;
        next->prev = prev;
        next = prev = this;
    }
    // Links `l` just before this link: at the tail when this is a list head.
    void link_before(ListLink* l) {
        l->next = this;
        l->prev = prev;
        prev->next = l;
        prev = l;
    }
};

template <typename T>
class List {
  public:
    struct Node : ListLink {
        T value;
        Node() : ListLink{this, this}, value() {}
        explicit Node(const T& v) : ListLink{this, this}, value(v) {}
    };

    // constexpr so that a list with static storage is valid before any code runs.
    constexpr List() : head{&head, &head} {}
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    // Frees every node, not what the values point to.
    ~List() { clear(); }

    bool empty() const { return head.next == &head; }

    Node* append(const T& v) {
        Node* n = new Node(v);
        head.link_before(n);
        return n;
    }
    // Links a node the caller allocated (and will free) at the tail.
    void append_node(Node* n) { head.link_before(n); }

    // Frees every node and empties the list.
    void clear() {
        for (ListLink* l = head.next; l != &head;) {
            ListLink* next = l->next;
            delete static_cast<Node*>(l);
            l = next;
        }
        head.next = head.prev = &head;
    }

    Node* first() { return node(head.next); }
    // The node after `n`, null at the end of the list.
    Node* next(Node* n) { return node(n->next); }
    const Node* first() const { return node(head.next); }
    const Node* next(const Node* n) const { return node(n->next); }

  private:
    Node* node(ListLink* l) { return l == &head ? nullptr : static_cast<Node*>(l); }
    const Node* node(const ListLink* l) const {
        return l == &head ? nullptr : static_cast<const Node*>(l);
    }

    ListLink head;
};
